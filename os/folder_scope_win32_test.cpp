#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "os/codepage.h"
#include "os/folder_scope.h"
#include "tests/unit/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A root folder beside an outside one whose name begins with the root's name, in a temporary
// folder that is also the current directory. Links are tried by the black-box tests, which
// make them on the host.
class FolderScopeWin32Test : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_folder.path().empty());
        m_temp = m_folder.native_path();
        fs::create_directories(m_temp / "root" / "sub");
        fs::create_directories(m_temp / "root" / L"表");
        fs::create_directories(m_temp / "root2");
        std::ofstream(m_temp / "root" / "a.mp3").put('x');
        m_here.emplace(m_temp);
        ASSERT_TRUE(m_here->ok());
        m_text = TextFromWide(m_temp.wstring());
    }
    test_support::TempFolder m_folder;
    fs::path m_temp;
    std::string m_text;
    std::optional<test_support::CurrentFolder> m_here;  // ends before the folder goes
};

TEST_F(FolderScopeWin32Test, JudgesPathsAfterResolvingDots) {
    FolderScope scope;
    ASSERT_EQ(scope.Open(m_text + "\\root"), 0);
    const std::string r = m_text + "\\root";
    struct Case {
        std::string path;
        bool inside;
    };
    const Case cases[] = {
        {r, true},
        {r + "\\", true},
        {r + "\\a.mp3", true},
        {r + "/sub/.", true},
        {r + "\\sub\\..", true},
        {"root\\sub", true},
        // Case does not matter to the file system, nor here.
        {"ROOT\\SUB", true},
        {r + "\\missing\\x.mp3", true},
        // "表" (0x95 0x5C) is one character: its second byte is no separator.
        {r + "\\\x95\x5c\\..", true},
        {r + "\\\x95\x5c\\..\\..", false},
        {r + "\\..", false},
        {r + "\\..\\root2", false},
        {r + "2", false},
        {r + "2\\x.mp3", false},
        {"c:\\", false},
        {"", false},
        {r + std::string("\0\\..\\..", 7), false},
    };
    for (const Case& c : cases) EXPECT_EQ(scope.Contains(c.path), c.inside) << c.path;
}

TEST_F(FolderScopeWin32Test, AFolderThatCannotServeAsRootHoldsNothing) {
    const std::string cases[] = {m_text + "\\missing", m_text + "\\root\\a.mp3", "",
                                 std::string("root\0x", 6)};
    for (const std::string& folder : cases) {
        FolderScope scope;
        EXPECT_EQ(scope.Open(folder), -1) << folder;
        EXPECT_FALSE(scope.Contains(m_text + "\\root\\a.mp3")) << folder;
    }
    FolderScope scope;
    EXPECT_EQ(scope.Open("root"), 0);
    EXPECT_TRUE(scope.Contains(m_text + "\\root\\a.mp3"));
}

}  // namespace
