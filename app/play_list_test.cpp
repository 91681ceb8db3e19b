// Which entry of the recorded list plays, and which file, from the player's place in its own
// list, on every platform alike (the address a player on the bus tells: play_list_posix_test).
#include "app/play_list.h"

#include <gtest/gtest.h>

#include <string>

#include "app/cover.h"
#include "tests/unit/recorded_list.h"

namespace {

using test_support::PlayingEntryTest;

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

}  // namespace
