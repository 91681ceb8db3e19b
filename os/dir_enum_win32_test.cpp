#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/codepage.h"
#include "os/dir_enum.h"
#include "tests/unit/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder with files and sub-folders, removed again at the end.
class DirEnumWin32Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_folder.path().empty());
        m_root = m_folder.native_path();
        for (const wchar_t* name : {L"a.mpeg", L"a.mp3", L"B.MP3", L"a.html", L"a.htm", L"noext",
                                    L"\u66f2.mp3", L"\u8868.m3u", L"x.mp3.txt"}) {
            std::ofstream(m_root / name) << "x";
        }
        for (const wchar_t* name : {L"sub.mp3", L"\u8868", L"plain"}) {
            ASSERT_TRUE(fs::create_directory(m_root / name));
        }
        std::ofstream(m_root / L"\u8868" / L"in.mp3") << "x";
    }
    // The folder as program text (code page 932), with a backslash after it.
    std::string Folder() const { return TextFromWide(m_root.wstring()) + "\\"; }

    // Every entry of one enumeration, as "d:" or "f:" and the name, sorted (the order is the
    // file system's).
    static std::vector<std::string> List(const std::string& pathWithPattern) {
        std::vector<std::string> out;
        DirEnum enumeration;
        DirEntry entry;
        for (bool more = enumeration.Open(pathWithPattern, entry); more;
             more = enumeration.Next(entry)) {
            out.push_back((entry.isDirectory ? "d:" : "f:") + entry.name);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    test_support::TempFolder m_folder;
    fs::path m_root;
};

using Names = std::vector<std::string>;

TEST_F(DirEnumWin32Test, MatchesTheLongNameOnly) {
    // The system also matches the 8.3 short names, so it would offer "a.mpeg" for "*.mp?"
    // and "a.html" for "*.htm".
    EXPECT_EQ(List(Folder() + "*.mp?"), (Names{"d:sub.mp3", "f:B.MP3", "f:a.mp3", "f:曲.mp3"}));
    EXPECT_EQ(List(Folder() + "*.htm"), (Names{"f:a.htm"}));
    EXPECT_EQ(List(Folder() + "a.*"), (Names{"f:a.htm", "f:a.html", "f:a.mp3", "f:a.mpeg"}));
}

TEST_F(DirEnumWin32Test, StarDotStarYieldsEveryEntryDotsIncluded) {
    EXPECT_EQ(
        List(Folder() + "*.*"),
        (Names{"d:.", "d:..", "d:plain", "d:sub.mp3", "d:表", "f:B.MP3", "f:a.htm", "f:a.html",
               "f:a.mp3", "f:a.mpeg", "f:noext", "f:x.mp3.txt", "f:曲.mp3", "f:表.m3u"}));
}

TEST_F(DirEnumWin32Test, JapaneseNamesAndFoldersEndingInA5CTrailByte) {
    EXPECT_EQ(List(Folder() + "曲*"), (Names{"f:曲.mp3"}));
    EXPECT_EQ(List(Folder() + "*.m3u"), (Names{"f:表.m3u"}));
    // "表" is 0x95 0x5C: the folder part ends after it, the pattern follows the backslash.
    EXPECT_EQ(List(Folder() + "表\\*.mp3"), (Names{"f:in.mp3"}));
    // A pattern with a folder part of its own yields bare names.
    EXPECT_EQ(List(Folder() + "表\\in.*"), (Names{"f:in.mp3"}));
}

TEST_F(DirEnumWin32Test, NothingToYieldOpensNothing) {
    DirEnum enumeration;
    DirEntry entry;
    EXPECT_FALSE(enumeration.Open(Folder() + "*.ogg", entry));
    EXPECT_FALSE(enumeration.Next(entry));
    EXPECT_FALSE(enumeration.Open(Folder() + "missing\\*.*", entry));
    EXPECT_FALSE(enumeration.Open(Folder() + "a.mp3\\*.*", entry));
    EXPECT_FALSE(enumeration.Open("", entry));
    // Only the short name would match: nothing is yielded, and nothing stays open.
    EXPECT_FALSE(enumeration.Open(Folder() + "*.mpe", entry));
    EXPECT_FALSE(enumeration.Next(entry));
    // A new Open after an exhausted or a failed one starts afresh.
    EXPECT_TRUE(enumeration.Open(Folder() + "noext", entry));
    EXPECT_EQ(entry.name, "noext");
    EXPECT_FALSE(entry.isDirectory);
    EXPECT_FALSE(enumeration.Next(entry));
}

}  // namespace
