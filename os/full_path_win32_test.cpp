#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "os/codepage.h"
#include "os/full_path.h"

namespace {

std::string CurrentFolder() {
    return TextFromWide(std::filesystem::current_path().wstring());
}

TEST(FullPathWin32Test, ResolvesDotsAgainstTheCurrentFolder) {
    std::string here = CurrentFolder();
    if (here.back() != '\\')
        here += '\\';
    struct Case {
        std::string path;
        std::string full;
    };
    const Case cases[] = {
        {"c:\\music\\..\\other", "c:\\other"},
        {"c:\\music\\.\\a.mp3", "c:\\music\\a.mp3"},
        {"c:\\..", "c:\\"},
        {"c:\\..\\..\\x", "c:\\x"},
        {"c:/music/sub/..", "c:\\music"},
        {"sub\\..\\a.mp3", here + "a.mp3"},
        {"a.mp3", here + "a.mp3"},
        // "表" ends in the byte of a backslash: it is one character, not a separator.
        {"c:\\曲\\表\\..", "c:\\曲"},
        {"c:\\表\\.\\ソ", "c:\\表\\ソ"},
    };
    for (const Case& c : cases) {
        std::string full = "unchanged";
        EXPECT_EQ(GetFullPath(c.path, full), 0) << c.path;
        EXPECT_EQ(full, c.full) << c.path;
    }
}

TEST(FullPathWin32Test, TheLimitCountsBytesOfCodePage932Text) {
    std::string full;
    // 3 + 256 bytes: the longest that fits.
    const std::string longest = "c:\\" + std::string(256, 'n');
    ASSERT_EQ(longest.size(), kMaxPathBytes);
    EXPECT_EQ(GetFullPath(longest, full), 0);
    EXPECT_EQ(full, longest);

    full = "unchanged";
    EXPECT_EQ(GetFullPath(longest + "n", full), -1);
    EXPECT_EQ(full, "unchanged");

    // 129 double-byte characters are 258 bytes (261 with the drive) but only 132 UTF-16 units.
    std::string japanese = "c:\\";
    for (int i = 0; i < 129; ++i) japanese += "曲";
    EXPECT_EQ(GetFullPath(japanese, full), -1);
    EXPECT_EQ(full, "unchanged");
    // One byte shorter than the limit after resolving: "\\x\\.." goes away.
    japanese = "c:\\";
    for (int i = 0; i < 128; ++i) japanese += "曲";
    EXPECT_EQ(GetFullPath(japanese + "\\x\\..", full), 0);
    EXPECT_EQ(full, japanese);
}

TEST(FullPathWin32Test, AnEmptyPathIsRefused) {
    std::string full = "unchanged";
    EXPECT_EQ(GetFullPath("", full), -1);
    EXPECT_EQ(full, "unchanged");
}

}  // namespace
