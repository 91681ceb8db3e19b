#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "os/codepage.h"
#include "os/full_path.h"
#include "tests/unit/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Runs with a known current directory and puts the old one back.
class FullPath : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_folder.path().empty());
        m_temp = fs::canonical(m_folder.path()).string();
        ASSERT_EQ(mkdir((m_temp + "/cur").c_str(), 0700), 0);
        m_here.emplace(m_temp + "/cur");
        ASSERT_TRUE(m_here->ok());
    }
    std::string Cwd() const { return m_temp + "/cur"; }

    test_support::TempFolder m_folder;
    std::string m_temp;
    std::optional<test_support::CurrentFolder> m_here;  // ends before the folder goes
};

struct Case {
    std::string path;
    std::string expected;
};

TEST_F(FullPath, Table) {
    const std::string cwd = Cwd();
    const std::string parent = m_temp;
    const Case cases[] = {
        {"a", cwd + "/a"},
        {"a/b.mp3", cwd + "/a/b.mp3"},
        {".", cwd},
        {"./", cwd},
        {"./a/./b/.", cwd + "/a/b"},
        {"..", parent},
        {"../..", fs::path(parent).parent_path().string()},
        {"a/../b", cwd + "/b"},
        {"a/b/../../c", cwd + "/c"},
        {"a//b///c", cwd + "/a/b/c"},
        {"a/", cwd + "/a"},
        {"/", "/"},
        {"//", "/"},
        {"/..", "/"},
        {"/../..", "/"},
        {"/../../music", "/music"},
        {"/music/..", "/"},
        {"/music/../..", "/"},
        {"/music/./a/../b", "/music/b"},
        {"//music//", "/music"},
        {"/...", "/..."},  // three dots are a name
        {"/a./.b/..c", "/a./.b/..c"},
        {"/曲/../表", "/表"},  // "表" ends in the byte "\", which is no separator here
        {"/a b/ c ", "/a b/ c "},
        {"c:\\x", cwd + "/c:\\x"},  // colon and backslash are ordinary bytes
    };
    for (const Case& c : cases) {
        std::string full = "unchanged";
        EXPECT_EQ(GetFullPath(c.path, full), 0) << c.path;
        EXPECT_EQ(full, c.expected) << c.path;
    }
}

TEST_F(FullPath, RefusedRatherThanCut) {
    const std::string cwd = Cwd();
    std::string full = "unchanged";
    // Exactly the limit fits, one byte more does not.
    std::string fits = "/" + std::string(kMaxPathBytes - 1, 'x');
    EXPECT_EQ(GetFullPath(fits, full), 0);
    EXPECT_EQ(full, fits);
    full = "unchanged";
    EXPECT_EQ(GetFullPath(fits + "y", full), -1);
    EXPECT_EQ(full, "unchanged");
    // The limit is on the result: a long input that resolves short is fine, and a relative
    // path that only the current directory makes too long is refused.
    std::string longButShort = "/" + std::string(kMaxPathBytes, 'x') + "/../a";
    EXPECT_EQ(GetFullPath(longButShort, full), 0);
    EXPECT_EQ(full, "/a");
    full = "unchanged";
    std::string relative(kMaxPathBytes - cwd.size(), 'r');
    EXPECT_EQ(GetFullPath(relative, full), -1);
    EXPECT_EQ(full, "unchanged");
    EXPECT_EQ(GetFullPath(relative.substr(1), full), 0);
    EXPECT_EQ(full.size(), kMaxPathBytes);
}

TEST_F(FullPath, Malformed) {
    std::string full = "unchanged";
    EXPECT_EQ(GetFullPath("", full), -1);
    EXPECT_EQ(GetFullPath(std::string("a\0b", 3), full), -1);
    EXPECT_EQ(full, "unchanged");
}

// A current directory that is gone cannot anchor a relative path; an absolute one still works.
TEST_F(FullPath, CurrentDirectoryGone) {
    ASSERT_EQ(rmdir(Cwd().c_str()), 0);
    std::string full = "unchanged";
    EXPECT_EQ(GetFullPath("a", full), -1);
    EXPECT_EQ(full, "unchanged");
    EXPECT_EQ(GetFullPath("/x/../y", full), 0);
    EXPECT_EQ(full, "/y");
}

// A current directory whose name is no UTF-8 comes back with its byte's stand-in, which names
// that same folder again.
TEST_F(FullPath, CurrentDirectoryThatIsNotUtf8) {
    std::string odd = m_temp + "/bad\xff";
    ASSERT_EQ(mkdir(odd.c_str(), 0700), 0);
    ASSERT_EQ(chdir(odd.c_str()), 0);
    std::string full;
    ASSERT_EQ(GetFullPath("a", full), 0);
    EXPECT_EQ(full, m_temp + "/bad&#63487;/a");
    EXPECT_EQ(HostFromText(full), odd + "/a");
}

// A Japanese current directory appears in code page 932.
TEST_F(FullPath, JapaneseCurrentDirectory) {
    std::string japanese = m_temp + u8"/日本語";
    ASSERT_EQ(mkdir(japanese.c_str(), 0700), 0);
    ASSERT_EQ(chdir(japanese.c_str()), 0);
    std::string full;
    EXPECT_EQ(GetFullPath("曲.mp3", full), 0);
    EXPECT_EQ(full, m_temp + "/日本語/曲.mp3");
}

TEST_F(FullPath, ResolvedAsTheKernelResolvesIt) {
    // "link" leads to "deep/inner": "link/.." is "deep" to the kernel, "cur" to the text.
    ASSERT_EQ(mkdir((m_temp + "/deep").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((m_temp + "/deep/inner").c_str(), 0700), 0);
    ASSERT_EQ(symlink("../deep/inner", (Cwd() + "/link").c_str()), 0);
    ASSERT_EQ(close(creat((m_temp + "/deep/a.mp3").c_str(), 0600)), 0);
    const Case cases[] = {
        {"link/..", m_temp + "/deep"},
        {Cwd() + "/link/../a.mp3", m_temp + "/deep/a.mp3"},
        {".", Cwd()},
        {"-x/..", ""},  // a missing name before "..": nothing to resolve
        {"link/missing", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string resolved = "unchanged";
        EXPECT_EQ(GetResolvedPath(c.path, resolved), c.expected.empty() ? -1 : 0);
        EXPECT_EQ(resolved, c.expected.empty() ? "unchanged" : c.expected);
    }
}

}  // namespace
