#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/player.h"

namespace {

bool Holds(const std::vector<std::string>& places, const std::string& part) {
    for (const std::string& place : places) {
        if (place.find(part) != std::string::npos)
            return true;
    }
    return false;
}

// A player that is nowhere: the start fails as "not found", naming every place it looked in,
// in order, so that the page can tell the user where to put it or what to set.
TEST(PlayerSearchWin32Test, ANameFoundNowhereNamesThePlacesSearched) {
    const std::string name = "tunlet-no-such-player-9f3";
    int error = 0;
    std::vector<std::string> searched = {"left from before"};
    EXPECT_EQ(StartOnlyPlayer("tunlet-no-such-class-9f3", name, {name}, &error, nullptr, &searched),
              -1);
    EXPECT_EQ(error, 2);  // ERROR_FILE_NOT_FOUND
    ASSERT_GE(searched.size(), 6u);
    EXPECT_EQ(searched[0], "the current folder");
    EXPECT_EQ(searched[1], "PATH");
    EXPECT_EQ(searched[2], "the running window of class tunlet-no-such-class-9f3");
    EXPECT_EQ(searched[3],
              "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\App "
              "Paths\\" +
                  name + ".exe");
    EXPECT_EQ(searched[4].rfind("HKEY_LOCAL_MACHINE\\", 0), 0u) << searched[4];
    EXPECT_TRUE(Holds(searched, "Program Files")) << searched.back();
    EXPECT_FALSE(Holds(searched, "left from before"));
}

// Only a bare name is looked for where programs are installed; a path with a folder part
// names the one place, and a found file leaves the list empty.
TEST(PlayerSearchWin32Test, APathWithAFolderIsLookedForThereAlone) {
    struct Case {
        const char* path;
        std::vector<std::string> searched;
    };
    const Case cases[] = {
        {"sub\\tunlet-no-such-player-9f3", {"the current folder", "PATH"}},
        {"sub/tunlet-no-such-player-9f3", {"the current folder"}},
        {"c:\\tunlet-no-such-folder-9f3\\player.exe",
         {"c:\\tunlet-no-such-folder-9f3\\player.exe"}},
    };
    for (const Case& c : cases) {
        int error = 0;
        std::vector<std::string> searched;
        EXPECT_EQ(StartPlayer(c.path, {c.path}, &error, nullptr, &searched), -1) << c.path;
        EXPECT_EQ(error, 2) << c.path;
        EXPECT_EQ(searched, c.searched) << c.path;
    }
}

}  // namespace
