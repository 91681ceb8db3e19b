#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "os/folder_scope.h"
#include "tests/unit/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A root folder beside an outside one, with links in and out, in a temporary folder that is
// also the current directory.
class FolderScopeTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_folder.path().empty());
        m_temp = fs::canonical(m_folder.path()).string();
        for (const char* folder :
             {"/root", "/root/sub", "/root/sub/deep", "/out", "/root2", u8"/root/表"})
            fs::create_directory(m_temp + folder);
        for (const char* file : {"/root/a.mp3", "/out/x.mp3", "/root2/y.mp3"})
            std::ofstream(m_temp + file).put('x');
        fs::create_directory_symlink("sub", m_temp + "/root/link-in");
        fs::create_directory_symlink("../out", m_temp + "/root/link-out");
        fs::create_directory_symlink(m_temp + "/root2", m_temp + "/root/link-sibling");
        fs::create_symlink("../out/x.mp3", m_temp + "/root/link-out.mp3");
        fs::create_symlink("loop", m_temp + "/root/loop");
        fs::create_directory_symlink(m_temp + "/root", m_temp + "/root-link");
        m_here.emplace(m_temp);
        ASSERT_TRUE(m_here->ok());
    }

    test_support::TempFolder m_folder;
    std::string m_temp;
    std::optional<test_support::CurrentFolder> m_here;  // ends before the folder goes
};

TEST_F(FolderScopeTest, JudgesPathsAfterResolvingDotsAndLinks) {
    FolderScope scope;
    ASSERT_EQ(scope.Open(m_temp + "/root"), 0);
    const std::string r = m_temp + "/root";
    struct Case {
        std::string path;
        bool inside;
    };
    // For "/missing/deeper/x.mp3", Contains takes off three names until the root itself resolves,
    // hence true. For "/missing/.." the last component is "..", which TakeLastName will not
    // remove, hence false. The length 7 in the last case keeps the bytes after the NUL, which a
    // plain literal would lose.
    const Case cases[] = {
        {r, true},
        {r + "/", true},
        {r + "/.", true},
        {r + "/a.mp3", true},
        {r + "/sub/deep", true},
        {r + "/sub/..", true},
        {r + "/link-in", true},
        {r + "/link-in/deep/../..", true},
        {"root/sub", true},
        {"./root//sub/", true},
        {"root-link/a.mp3", true},
        {r + "/..", false},
        {r + "/../out/x.mp3", false},
        {r + "/sub/../../out", false},
        {r + "/link-out", false},
        {r + "/link-out/x.mp3", false},
        {r + "/link-out.mp3", false},
        {r + "/link-sibling", false},
        // A folder whose name begins with the root's name is not inside it.
        {m_temp + "/root2/y.mp3", false},
        {m_temp + "/root2", false},
        {"/", false},
        {"/etc/passwd", false},
        {"out", false},
        {".", false},
        // Names that do not exist: judged by the nearest folder that does.
        {r + "/missing.mp3", true},
        {r + "/missing/deeper/x.mp3", true},
        {r + "/a.mp3/under-a-file", true},
        {r + "/link-out/missing.mp3", false},
        {m_temp + "/missing", false},
        // A ".." after a missing name could be taken off lexically by whoever uses the path.
        {r + "/missing/..", false},
        {r + "/missing/../../out", false},
        {r + "/missing/./x.mp3", true},
        // The file functions see the code page's "表" (0x95 0x5C) as one character.
        {r + "/\x95\x5c", true},
        {r + "/\x95\x5c/..", true},
        {r + "/\x95\x5c/../..", false},
        {r + "/loop", false},
        {"", false},
        {r + std::string("\0/../..", 7), false},
    };
    for (const Case& c : cases) EXPECT_EQ(scope.Contains(c.path), c.inside) << c.path;
}

TEST_F(FolderScopeTest, TheRootOfTheFileSystemHoldsEveryPath) {
    FolderScope scope;
    // With "/" held, the character after the prefix in "/etc" is "e", not a slash, so this passes
    // through the separate test for root "/".
    ASSERT_EQ(scope.Open("/"), 0);
    EXPECT_TRUE(scope.Contains("/etc"));
    EXPECT_TRUE(scope.Contains(m_temp + "/out/x.mp3"));
}

TEST_F(FolderScopeTest, AFolderThatCannotServeAsRootHoldsNothing) {
    fs::create_directory(m_temp + "/closed");
    chmod((m_temp + "/closed").c_str(), 0);
    // A privileged process may pass access() despite mode 0, so the expected result for "closed"
    // is measured here.
    const bool rootIgnoresModes = access((m_temp + "/closed").c_str(), R_OK) == 0;
    struct Case {
        std::string folder;
        bool opens;
        bool holdsTheFile;  // root/a.mp3
    };
    // "link-out" opens because it leads to a real folder, but the scope then holds that outside
    // folder, so root/a.mp3 is not in it.
    const Case cases[] = {
        {m_temp + "/root", true, true},
        {"root", true, true},
        {m_temp + "/root-link", true, true},
        {m_temp + "/root/link-out", true, false},
        {m_temp + "/missing", false, false},
        {m_temp + "/root/a.mp3", false, false},
        {m_temp + "/root/loop", false, false},
        {m_temp + "/closed", rootIgnoresModes, false},
        {"", false, false},
        {std::string("root\0x", 6), false, false},
    };
    for (const Case& c : cases) {
        FolderScope scope;
        EXPECT_EQ(scope.Open(c.folder) == 0, c.opens) << c.folder;
        EXPECT_EQ(scope.Contains(m_temp + "/root/a.mp3"), c.holdsTheFile) << c.folder;
    }
    // A scope that was open and fails to open again holds nothing.
    FolderScope scope;
    ASSERT_EQ(scope.Open("root"), 0);
    // Open clears the earlier root before it resolves the new folder, so a failure cannot leave
    // the old one in force.
    EXPECT_EQ(scope.Open("missing"), -1);
    EXPECT_FALSE(scope.Contains(m_temp + "/root"));
    // Gives the permissions back so that remove_all in TearDown can read the folder and delete it.
    chmod((m_temp + "/closed").c_str(), 0700);
}

}  // namespace
