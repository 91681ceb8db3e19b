#include "app/folder_listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "os/dir_enum.h"
#include "os/full_path.h"
#include "tests/unit/temp_folder.h"

namespace {

using test_support::kSeparator;
using test_support::TempFolder;
using test_support::Touch;

// The entries a listing hands over, one line each: "F:" and a folder's name, or "M:" and a
// file's folder part and name.
class EntryLines : public ListingSink {
public:
    void Add(bool isFolder, std::string_view folderPart, const char* name) override {
        m_lines += isFolder ? "F:" : "M:";
        m_lines.append(folderPart.data(), folderPart.size());
        m_lines += name;
        m_lines += '\n';
    }
    const std::string& lines() const { return m_lines; }

private:
    std::string m_lines;
};

std::string Listed(const std::string& folder, const std::string& patterns) {
    EntryLines lines;
    ListFolder(folder, patterns, lines);
    return lines.lines();
}

// The file entries that one enumeration per piece yields, the reference for the listing, which
// reads the folder only once for the pieces without a folder part.
std::string ListingOnePerPiece(const std::string& folder, const std::vector<std::string>& pieces) {
    std::string out;
    for (const std::string& piece : pieces) {
        std::string path = folder;
        AppendSeparator(path);
        path += piece;
        DirEnum dir;
        DirEntry entry;
        if (!dir.Open(path, entry))
            continue;
        do {
            if (!entry.isDirectory)
                out += "M:" + piece.substr(0, FileNameStart(piece)) + entry.name + "\n";
        } while (dir.Next(entry));
    }
    return out;
}

std::string FolderEntries(const std::string& folder) {
    std::string path = folder;
    AppendSeparator(path);
    path += "*.*";
    std::string out;
    DirEnum dir;
    DirEntry entry;
    if (!dir.Open(path, entry))
        return out;
    do {
        if (entry.isDirectory && entry.name != ".")
            out += "F:" + entry.name + "\n";
    } while (dir.Next(entry));
    return out;
}

TEST(FolderListingTest, EqualsOneEnumerationPerPiece) {
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string root = folder.path() + kSeparator;
    for (const char* name : {"a.mp3", "B.MP3", "c.mpg", "d.m3u", "e.txt", "noext", "f.mp3.txt",
                             ".hidden.mp3", "g h.mp3", " lead.mp3", "x.mp"})
        Touch(root + name);
    std::filesystem::create_directory(root + "sub");
    std::filesystem::create_directory(root + "dir.mp3");
    Touch(root + "sub" + kSeparator + "s.mp3");
    Touch(root + "sub" + kSeparator + "t.txt");

    const std::vector<std::vector<std::string>> cases = {
        {"*.mp?", "*.m3u"},
        {"*.MP3", "?.mp3", "*.mp3"},
        {"*", "*.*", ".*"},
        {" *.mp3", "*.mp3 ", "* *"},
        {"a*", "*a*", "?", "??????"},
        {std::string("sub") + kSeparator + "*.mp3", "*.mp3", std::string("sub") + kSeparator + "*"},
        {"nomatch", "*.mp3.*", "*.txt"},
        // More pieces than the listing has match bits for: the files that only the last
        // ones list are kept and matched as they are listed.
        {"no1", "no2", "no3", "no4", "no5", "no6", "*.txt", "no8", "*.mp3", "noext", "?.*",
         "*.txt"},
    };
    for (const auto& pieces : cases) {
        std::string patterns;
        for (const std::string& piece : pieces) patterns += piece + ";";
        EXPECT_EQ(Listed(folder.path(), patterns),
                  FolderEntries(folder.path()) + ListingOnePerPiece(folder.path(), pieces))
            << "patterns: " << patterns;
    }
}

TEST(FolderListingTest, EnumerationPathThatDoesNotFitIsSkipped) {
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    // A folder whose path is so long that "*.mp3" just fits after its separator.
    const std::size_t target = kMaxPathBytes - 6;
    std::string deep = folder.path();
    if (deep.size() + 2 > target)
        GTEST_SKIP() << "the temporary folder's path is too long";
    while (target - deep.size() > 201) deep += kSeparator + std::string(150, 'd');
    deep += kSeparator + std::string(target - deep.size() - 1, 'e');
    ASSERT_EQ(deep.size(), target);
    std::error_code error;
    std::filesystem::create_directories(deep, error);
    if (error)
        GTEST_SKIP() << "the file system takes no folder this deep: " << error.message();
    std::ofstream probe(deep + kSeparator + "a.mp3", std::ios::binary);
    if (!probe)
        GTEST_SKIP() << "the file system takes no file this deep";
    probe << "x";
    probe.close();

    // "*.mp3" fits exactly; "*.mp3*" would need one byte more and is left out, not cut.
    EXPECT_EQ(Listed(deep, "*.mp3;*.mp3*;*.mp3"), FolderEntries(deep) + "M:a.mp3\nM:a.mp3\n");
}

}  // namespace
