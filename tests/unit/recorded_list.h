// A recorded list of files of a test's own, in a folder that is the current one while the test
// runs: the list the entry that plays is looked for in.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/play_list.h"
#include "tests/unit/temp_folder.h"

namespace test_support {

class PlayingEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        here.emplace(folder.path());
        ASSERT_TRUE(here->ok());
        for (const char* name : {"a.ogg", "b.ogg", "c.ogg"}) Touch(Path(name));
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

    std::string Path(const char* name) const { return folder.path() + kSeparator + name; }
    // The address a player on the bus gives for the file `name` of the folder.
    std::string Url(const char* name) const { return "file://" + Path(name); }

    TempFolder folder;
    std::optional<CurrentFolder> here;  // ends before the folder goes
    PlayList list;
};

}  // namespace test_support
