// tunlet.m3u8 following an edit of the player's list: entries counted as the list reader
// counts them, every other line kept, in a folder of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/play_list.h"
#include "tests/unit/temp_folder.h"

namespace {

class EditPlayListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        here.emplace(folder.path());
        ASSERT_TRUE(here->ok());
    }

    static void Write(const std::string& text) {
        std::ofstream(kListName, std::ios::binary) << text;
    }
    static std::string Read() {
        std::ifstream file(kListName, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    static constexpr const char* kListName = "tunlet.m3u8";
    test_support::TempFolder folder;
    std::optional<test_support::CurrentFolder> here;  // ends before the folder goes
};

TEST_F(EditPlayListTest, InsertsAndRemovesAtAnEntryKeepingOtherLines) {
    const std::string list = "#EXTM3U\n/m/a\n#EXTINF:1,b\n/m/b\r\n\n\r\n/m/c";
    const struct {
        std::size_t at;
        std::size_t removed;
        std::vector<std::string> paths;
        std::string result;
    } kCases[] = {
        // After the first entry: the second keeps the comment before it (its title).
        {1, 0, {"/m/x", "/m/y"}, "#EXTM3U\n/m/a\n/m/x\n/m/y\n#EXTINF:1,b\n/m/b\r\n\n\r\n/m/c\n"},
        {0, 0, {"/m/x"}, "#EXTM3U\n/m/x\n/m/a\n#EXTINF:1,b\n/m/b\r\n\n\r\n/m/c\n"},
        // The third entry, past empty lines (one of a CR alone) that are none.
        {2, 1, {}, "#EXTM3U\n/m/a\n#EXTINF:1,b\n/m/b\r\n\n\r\n"},
        // A removed entry takes its comment with it.
        {1, 1, {}, "#EXTM3U\n/m/a\n\n\r\n/m/c\n"},
        // At or past the end: appended.
        {3, 0, {"/m/x"}, "#EXTM3U\n/m/a\n#EXTINF:1,b\n/m/b\r\n\n\r\n/m/c\n/m/x\n"},
        {static_cast<std::size_t>(-1),
         0,
         {"/m/x"},
         "#EXTM3U\n/m/a\n#EXTINF:1,b\n/m/b\r\n\n\r\n/m/c\n/m/x\n"},
        // A removal past the end removes nothing.
        {5, 1, {}, "#EXTM3U\n/m/a\n#EXTINF:1,b\n/m/b\r\n\n\r\n/m/c\n"},
    };
    for (const auto& c : kCases) {
        Write(list);
        ASSERT_EQ(EditPlayList(c.at, c.removed, c.paths), 0);
        EXPECT_EQ(Read(), c.result) << "at " << c.at << ", removed " << c.removed;
    }
}

TEST_F(EditPlayListTest, WithoutAListANewOne) {
    ASSERT_EQ(EditPlayList(0, 0, {"/m/a", "/m/b"}), 0);
    EXPECT_EQ(Read(), "#EXTM3U\n/m/a\n/m/b\n");
}

TEST_F(EditPlayListTest, AListThatIsNoFileIsLeftAsItIs) {
    std::filesystem::create_directory(kListName);
    EXPECT_EQ(EditPlayList(0, 0, {"/m/a"}), -1);
    EXPECT_TRUE(std::filesystem::is_directory(kListName));
}

}  // namespace
