// Which entry of the recorded list plays, and which file, from the address a player on the bus
// tells (a file:// URL of a POSIX path).
#include <gtest/gtest.h>

#include <string>

#include "app/cover.h"
#include "app/play_list.h"
#include "tests/unit/recorded_list.h"

namespace {

using test_support::PlayingEntryTest;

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

}  // namespace
