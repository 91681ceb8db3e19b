// Which entry of the recorded list plays, and which file, from what the player tells: its place
// in its own list or its address, on every platform alike, against a list of files of the
// test's own.
#include "app/play_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/cover.h"
#include "tests/unit/temp_folder.h"

namespace {

class PlayingEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        saved = std::filesystem::current_path();
        std::filesystem::current_path(folder.path());
        for (const char* name : {"a.ogg", "b.ogg", "c.ogg"}) std::ofstream(Path(name)) << "x";
        // Three playable entries around a line that names no file, and "b" once more.
        std::ofstream("tunlet.m3u8", std::ios::binary) << "#EXTM3U\n"
                                                       << Path("a.ogg") << "\n"
                                                       << Path("gone.ogg") << "\n"
                                                       << Path("b.ogg") << "\n"
                                                       << Path("c.ogg") << "\n"
                                                       << Path("b.ogg") << "\n";
        ASSERT_TRUE(list.Read());
        ASSERT_EQ(list.Size(), 5u);
        ASSERT_FALSE(list.Playable(1));
    }
    void TearDown() override { std::filesystem::current_path(saved); }

    std::string Path(const char* name) const {
        return folder.path() + test_support::kSeparator + name;
    }
    // The address a player on the bus gives for the file `name` of the folder.
    std::string Url(const char* name) const { return "file://" + Path(name); }

    test_support::TempFolder folder;
    std::filesystem::path saved;
    PlayList list;
};

TEST_F(PlayingEntryTest, APlaceInThePlayersListCountsOnlyWhenItsListIsTheRecordedOne) {
    const struct {
        long long length;
        long long position;
        long long entry;
    } kCases[] = {
        {5, 0, 0},
        {5, 3, 3},
        // A place on a line that names no file is still the place the player is at.
        {5, 1, 1},
        {5, 4, 4},
        // A list of another length is another list.
        {4, 3, -1},
        {6, 3, -1},
        // A place outside the list, or not told.
        {5, 5, -1},
        {5, -1, -1},
        {-1, 2, -1},
    };
    for (const auto& c : kCases) {
        NowPlaying playing;
        playing.listLength = c.length;
        playing.listPosition = c.position;
        EXPECT_EQ(PlayingEntry(list, playing), c.entry)
            << "length " << c.length << ", position " << c.position;
        EXPECT_EQ(PlayingFile(playing, list), c.entry >= 0 ? list.Path(c.entry) : "")
            << "length " << c.length << ", position " << c.position;
    }
}

#ifndef _WIN32
// A player on the bus names what plays by its address only.
TEST_F(PlayingEntryTest, AnAddressNamesTheFirstPlayableEntryOfItsFile) {
    const struct {
        std::string url;
        long long entry;
    } kCases[] = {
        {Url("a.ogg"), 0},  {Url("b.ogg"), 2},      // the first of its two entries
        {Url("c.ogg"), 3},  {Url("gone.ogg"), -1},  // its line is no playable entry
        {Url("d.ogg"), -1}, {"http://127.0.0.1" + Path("a.ogg"), -1},
        {"", -1},
    };
    for (const auto& c : kCases) {
        NowPlaying playing;
        playing.url = c.url;
        EXPECT_EQ(PlayingEntry(list, playing), c.entry) << c.url;
    }
}

TEST_F(PlayingEntryTest, TheFileIsTheAddressesWhereOneIsToldWhateverTheList) {
    NowPlaying playing;
    playing.url = Url("d.ogg");
    EXPECT_EQ(PlayingFile(playing, list), Path("d.ogg"));
    // An address of no local file names none; a place told beside it does then.
    playing.url = "http://127.0.0.1/a.ogg";
    EXPECT_EQ(PlayingFile(playing, list), "");
    playing.listLength = 5;
    playing.listPosition = 3;
    EXPECT_EQ(PlayingFile(playing, list), Path("c.ogg"));
    // A place in a list of another length leaves the address to decide.
    playing.url = Url("a.ogg");
    playing.listLength = 4;
    EXPECT_EQ(PlayingEntry(list, playing), 0);
}
#endif

}  // namespace
