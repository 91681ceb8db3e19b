// What tells a walk that two paths lead to one folder.
#include "os/folder_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/unit/temp_folder.h"

namespace {

using test_support::kSeparator;
using test_support::TempFolder;
using test_support::Touch;

TEST(FolderIdentity, OneFolderByEveryPathAndNoOther) {
    TempFolder top;
    ASSERT_FALSE(top.path().empty());
    const std::string a = top.path() + kSeparator + "a";
    const std::string b = top.path() + kSeparator + "b";
    std::filesystem::create_directory(a);
    std::filesystem::create_directory(b);
    Touch(a + kSeparator + "file.mp3");

    FolderIdentity first, again, other;
    ASSERT_EQ(GetFolderIdentity(a, first), 0);
    // The detour through b and ".." spells the path differently but must reach the same folder.
    ASSERT_EQ(GetFolderIdentity(b + kSeparator + ".." + kSeparator + "a", again), 0);
    ASSERT_EQ(GetFolderIdentity(b, other), 0);
    EXPECT_EQ(first, again);
    EXPECT_FALSE(first == other);
    // Unequal identities must also be ordered one way or the other, or a std::set would take them
    // for one.
    EXPECT_TRUE(first < other || other < first);

    // Starts from b's identity rather than zeros, so a failing call that cleared it would show.
    FolderIdentity kept = other;
    // The last path would pass as the existing folder a if it were read only up to its NUL.
    for (const std::string& path : {a + kSeparator + "file.mp3", a + kSeparator + "missing",
                                    std::string(), a + std::string(1, '\0') + "x"}) {
        EXPECT_EQ(GetFolderIdentity(path, kept), -1) << path;
        EXPECT_EQ(kept, other) << "left unchanged";
    }
}

}  // namespace
