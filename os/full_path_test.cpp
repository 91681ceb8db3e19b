#include "os/full_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Each case with what each platform's rule says; the test checks the rule of the build.
TEST(IsAbsolutePath, TheTextOfTheBuildsAbsolutePaths) {
    const struct {
        const char* path;
        bool windows;
        bool posix;
    } kCases[] = {
        {"/", false, true},          {"/m/a.ogg", false, true},
        {"c:\\", true, false},       {"C:\\m\\a.ogg", true, false},
        {"z:/m/a.ogg", true, false}, {"\\\\server\\share\\a.ogg", true, false},
        {"c:", false, false},                                      // the drive's current folder
        {"c:a.ogg", false, false},   {"1:\\a.ogg", false, false},  // no drive letter
        {"\\a.ogg", false, false},                                 // the current drive's root
        {"\\", false, false},        {"a.ogg", false, false},
        {"./a.ogg", false, false},   {"", false, false},
        {"\x83:\\a", false, false},  // a lead byte is no drive letter
    };
    for (const auto& c : kCases) {
#ifdef _WIN32
        EXPECT_EQ(IsAbsolutePath(c.path), c.windows) << c.path;
#else
        EXPECT_EQ(IsAbsolutePath(c.path), c.posix) << c.path;
#endif
    }
}

TEST(SplitPlainNames, OnlyPlainNamesPartedBySingleSeparators) {
    // "" in a column: the path is refused there.
    const struct {
        const char* relative;
        std::vector<std::string> windows;
        std::vector<std::string> posix;
    } kCases[] = {
        {"a.ogg", {"a.ogg"}, {"a.ogg"}},
        {"m/a.ogg", {"m", "a.ogg"}, {"m", "a.ogg"}},
        {"m\\a.ogg", {"m", "a.ogg"}, {"m\\a.ogg"}},
        {"x/y/z", {"x", "y", "z"}, {"x", "y", "z"}},
        {"a:b", {}, {"a:b"}},  // a drive or a stream on Windows
        // "ソ" (0x83 0x5C) and "表" (0x95 0x5C): their trail byte is no separator on Windows.
        {"ソ\\表", {"ソ", "表"}, {"ソ\\表"}},
        {"\xB1\\a", {"\xB1", "a"}, {"\xB1\\a"}},  // a half-width kana is one byte
        {"", {}, {}},
        {"/a", {}, {}},
        {"a/", {}, {}},
        {"a//b", {}, {}},
        {"./a", {}, {}},
        {"a/../b", {}, {}},
        {"..", {}, {}},
        {"\\a", {}, {"\\a"}},
        {"a\\..", {}, {"a\\.."}},
    };
    for (const auto& c : kCases) {
#ifdef _WIN32
        const std::vector<std::string>& expected = c.windows;
#else
        const std::vector<std::string>& expected = c.posix;
#endif
        std::vector<std::string> names;
        const bool split = SplitPlainNames(c.relative, names);
        EXPECT_EQ(split, !expected.empty()) << c.relative;
        if (split) {
            EXPECT_EQ(names, expected) << c.relative;
        }
    }
}

}  // namespace
