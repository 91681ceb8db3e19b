#include "os/full_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SeparatorCase {
    const char* path;
    const char* windows;  // after the Windows rule
    const char* posix;    // after the POSIX rule
};

// "ソ" is 0x83 0x5C and "表" 0x95 0x5C in code page 932 (these literals are emitted so).
const SeparatorCase kSeparatorCases[] = {
    {"", "", ""},
    {"c:\\", "c:\\", "c:\\/"},
    {"c:", "c:", "c:/"},
    {"c:\\music", "c:\\music\\", "c:\\music/"},
    {"/", "/\\", "/"},
    {"/music", "/music\\", "/music/"},
    {"/music/", "/music/\\", "/music/"},
    {"a:b", "a:b\\", "a:b/"},
    {"ソ", "ソ\\", "ソ/"},
    {"c:\\曲\\表", "c:\\曲\\表\\", "c:\\曲\\表/"},
    {"c:\\表\\", "c:\\表\\", "c:\\表\\/"},
    {"表:", "表:", "表:/"},
    // A double-byte character whose trail byte is ":" (0x81 0x3A) is no drive colon.
    {"x\x81:", "x\x81:\\", "x\x81:/"},
    // A lead byte with nothing after it stands as a character of its own.
    {"x\x83", "x\x83\\", "x\x83/"},
    // Half-width katakana (0xA1-0xDF) are single bytes: the 0x5C after one is a backslash.
    {"\xB1\\", "\xB1\\", "\xB1\\/"},
};

TEST(AppendSeparatorTest, WindowsRuleLooksAtTheLastCharacter) {
    for (const SeparatorCase& c : kSeparatorCases) {
        std::string path = c.path;
        EXPECT_EQ(&AppendSeparatorWindows(path), &path);
        EXPECT_EQ(path, c.windows) << "path: " << c.path;
    }
}

TEST(AppendSeparatorTest, PosixRuleLooksAtTheLastByte) {
    for (const SeparatorCase& c : kSeparatorCases) {
        std::string path = c.path;
        EXPECT_EQ(&AppendSeparatorPosix(path), &path);
        EXPECT_EQ(path, c.posix) << "path: " << c.path;
    }
}

TEST(AppendSeparatorTest, AppliesTheRuleOfTheBuild) {
    for (const SeparatorCase& c : kSeparatorCases) {
        std::string path = c.path;
        AppendSeparator(path);
#ifdef _WIN32
        EXPECT_EQ(path, c.windows) << "path: " << c.path;
#else
        EXPECT_EQ(path, c.posix) << "path: " << c.path;
#endif
    }
}

}  // namespace
