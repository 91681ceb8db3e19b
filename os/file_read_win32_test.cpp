#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "os/codepage.h"
#include "os/file_read.h"
#include "os/file_replace.h"
#include "tests/unit/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A page that reads the recorded list while a play command records a new one must find the
// list, old or new, and whole: a reader that takes the moment of the replacement for "no file"
// shows no list, and the page marks nothing as playing.
TEST(FileReadWin32, AReadDuringReplacementsAlwaysFindsTheWholeFile) {
    // The program reads its list by a name relative to its folder, in ASCII.
    test_support::TempFolder temp;
    ASSERT_FALSE(temp.path().empty());
    const fs::path& folder = temp.native_path();
    const std::string path = TextFromWide((folder / L"tunlet.m3u8").wstring());
    const auto list = [](int i) { return "#EXTM3U\n" + std::to_string(i) + ".mp3\n"; };
    ASSERT_EQ(ReplaceFileContents(path, list(0)), 0);
    // Bounded by the writer's count, not by time: on a loaded machine a timed window holds too
    // few replacements to say anything.
    const int kAttempts = 300;
    std::atomic<bool> done{false};
    std::atomic<int> saves{0};
    std::thread writer([&] {
        for (int i = 1; i <= kAttempts; ++i) {
            if (ReplaceFileContents(path, list(i)) == 0)
                ++saves;
        }
        done = true;
    });
    int reads = 0;
    int missed = 0;
    int torn = 0;
    while (!done) {
        std::string contents;
        FileFacts facts;
        if (ReadRegularFile(path, 4096, 4096, contents, facts) != 0)
            ++missed;
        else if (contents.compare(0, 8, "#EXTM3U\n") != 0 || contents.size() != facts.size ||
                 contents.size() < 13 || contents.compare(contents.size() - 5, 5, ".mp3\n") != 0)
            ++torn;
        ++reads;
        // Paced as pages come, not in a tight loop: under Wine a file that is open cannot be
        // replaced, and a reader that always holds it would hold the writer up instead.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    writer.join();
    EXPECT_GT(saves.load(), 20);
    EXPECT_EQ(missed, 0) << "of " << reads << " reads during " << saves.load() << " saves";
    EXPECT_EQ(torn, 0) << "of " << reads << " reads during " << saves.load() << " saves";
}

// Only a disk file within the limit is read; whatever else the name leads to gives -1 and no
// contents.
TEST(FileReadWin32, RefusesAFolderADeviceAMissingFileAndOneTooLarge) {
    test_support::TempFolder temp;
    ASSERT_FALSE(temp.path().empty());
    const fs::path& folder = temp.native_path();
    ASSERT_TRUE(fs::create_directories(folder / L"tunlet.m3u8"));
    const std::string inside = TextFromWide(folder.wstring());
    ASSERT_EQ(ReplaceFileContents(inside + "\\big.m3u8", std::string(100, 'x')), 0);
    ASSERT_EQ(ReplaceFileContents(inside + "\\fits.m3u8", std::string(99, 'x')), 0);
    const std::string refused[] = {
        inside + "\\tunlet.m3u8",  // a folder
        inside + "\\gone.m3u8",
        inside + "\\gone\\tunlet.m3u8",
        inside + "\\big.m3u8",  // one byte over the limit
        "NUL",
        "",
    };
    for (const std::string& path : refused) {
        std::string contents = "left over";
        FileFacts facts;
        EXPECT_EQ(ReadRegularFile(path, 99, 99, contents, facts), -1) << path;
        EXPECT_EQ(contents, "") << path;
    }
    std::string contents;
    FileFacts facts;
    EXPECT_EQ(ReadRegularFile(inside + "\\fits.m3u8", 99, 10, contents, facts), 0);
    EXPECT_EQ(contents, std::string(10, 'x'));
    EXPECT_EQ(facts.size, 99u);
}

}  // namespace
