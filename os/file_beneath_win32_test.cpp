// Reads confined to a folder under Windows' own path rules: what lies inside is read, in any
// letter case, and nothing outside is, whichever "..", second name or neighbour leads there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "os/codepage.h"
#include "os/file_beneath.h"
#include "tests/unit/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Builds a folder "root" with one file below it and two files outside, then reads each through
// paths joined to the temporary folder. The names are spelled in ways that a comparison of the
// given text would misjudge.
TEST(FileBeneathWin32, InsideOnlyJudgedOnTheFileOpened) {
    test_support::TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const fs::path& dir = folder.native_path();
    ASSERT_TRUE(fs::create_directories(dir / "root" / "sub"));
    // "root-two" begins with the letters of "root", so a comparison that ignored where a path
    // component ends would take its file for one inside.
    ASSERT_TRUE(fs::create_directories(dir / "root-two"));
    std::ofstream(dir / "root" / "sub" / "a.jpg", std::ios::binary) << "inside";
    std::ofstream(dir / "root-two" / "x.jpg", std::ios::binary) << "neighbour";
    std::ofstream(dir / "x.jpg", std::ios::binary) << "outside";
    const std::string root = TextFromWide((dir / "root").wstring());
    const auto read = [&](const std::wstring& path) {
        std::string contents;
        FileFacts facts;
        const std::string text = TextFromWide(dir.wstring() + L"\\" + path);
        return ReadRegularFileBeneath(root, text, 1024, 1024, contents, facts) == 0
                   ? contents
                   : std::string("refused");
    };
    EXPECT_EQ(read(L"root\\sub\\a.jpg"), "inside");
    EXPECT_EQ(read(L"ROOT\\Sub\\A.JPG"), "inside");
    // Forward slashes and a ".." that stays inside are accepted, because the final path is judged
    // and not the spelling.
    EXPECT_EQ(read(L"root/sub/../sub/a.jpg"), "inside");
    // Two of these lead to files that exist outside, one of them by a ".." that starts in "root";
    // the others are folders, the root included, and a missing name.
    for (const wchar_t* refused : {L"x.jpg", L"root\\..\\x.jpg", L"root-two\\x.jpg", L"root\\sub",
                                   L"root", L"root\\missing.jpg"}) {
        EXPECT_EQ(read(refused), "refused") << TextFromWide(refused);
    }
}

}  // namespace
