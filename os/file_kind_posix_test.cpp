/*
 * Checks GetFileKind against real files, folders, links and a FIFO made in a temporary folder, and
 * against /dev/null. One table pairs each path with the kind expected.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "os/file_kind.h"
#include "tests/unit/temp_folder.h"

namespace {

TEST(FileKindPosix, TellsFilesFromEverythingElse) {
    test_support::TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string& dir = folder.path();
    // A failed creat gives -1, which close refuses in turn, so this one check covers both calls.
    ASSERT_EQ(close(creat((dir + "/a.mp3").c_str(), 0600)), 0);
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
    // Nothing opens this FIFO for writing, so a lookup that opened it for reading and waited would
    // hang the test.
    ASSERT_EQ(mkfifo((dir + "/pipe.mp3").c_str(), 0600), 0);
    ASSERT_EQ(symlink("a.mp3", (dir + "/to-file.mp3").c_str()), 0);
    ASSERT_EQ(symlink("sub", (dir + "/to-folder.mp3").c_str()), 0);
    ASSERT_EQ(symlink("gone", (dir + "/dangling.mp3").c_str()), 0);
    struct Case {
        std::string path;
        FileKind kind;
    };
    // The last path is built with its length of 3, since from the literal alone the string would
    // stop at the NUL and be just "a".
    const Case cases[] = {
        {dir + "/a.mp3", FileKind::kFile},
        {dir + "/to-file.mp3", FileKind::kFile},
        {dir + "/sub", FileKind::kFolder},
        {dir + "/to-folder.mp3", FileKind::kFolder},
        {dir + "/", FileKind::kFolder},
        {dir + "/.", FileKind::kFolder},
        {dir + "/pipe.mp3", FileKind::kOther},
        {"/dev/null", FileKind::kOther},
        {dir + "/dangling.mp3", FileKind::kMissing},
        {dir + "/none.mp3", FileKind::kMissing},
        {"", FileKind::kMissing},
        {std::string("a\0b", 3), FileKind::kMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(GetFileKind(c.path), c.kind);
    }
}

}  // namespace
