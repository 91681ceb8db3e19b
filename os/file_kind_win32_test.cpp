/*
 * Checks GetFileKind on a file, folders, a missing name, a device name and an empty path, each
 * passed as text converted from the wide folder path.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "os/codepage.h"
#include "os/file_kind.h"
#include "tests/unit/temp_folder.h"

namespace {

TEST(FileKindWin32, TellsFilesFromFoldersAndDevices) {
    test_support::TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::filesystem::path& dir = folder.native_path();
    ASSERT_TRUE(std::filesystem::create_directories(dir / "sub"));
    // Created by its wide name, so that making the file does not depend on the conversion being
    // used below; an empty file is enough, as only its kind is asked.
    std::FILE* f = _wfopen((dir / "a.mp3").wstring().c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    const std::string text = TextFromWide(dir.wstring());
    EXPECT_EQ(GetFileKind(text + "\\a.mp3"), FileKind::kFile);
    EXPECT_EQ(GetFileKind(text + "\\sub"), FileKind::kFolder);
    EXPECT_EQ(GetFileKind(text), FileKind::kFolder);
    EXPECT_EQ(GetFileKind(text + "\\none.mp3"), FileKind::kMissing);
    // A device name opens in any folder, and is no file.
    EXPECT_EQ(GetFileKind(text + "\\NUL"), FileKind::kOther);
    EXPECT_EQ(GetFileKind(""), FileKind::kMissing);
}

}  // namespace
