#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include "ini/ini_file.h"
#include "os/codepage.h"
#include "os/file_replace.h"
#include "tests/unit/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class FileReplaceWin32Test : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder of this run's own (ctest runs the tests at the same time, and another run
        // may be at the same test), with one inside whose name ends in the byte 0x5C.
        ASSERT_FALSE(m_temp.path().empty());
        m_folder = m_temp.native_path() / L"tunlet-\u8868";
        ASSERT_TRUE(fs::create_directory(m_folder));
        m_path = TextFromWide((m_folder / L"tunlet.ini").wstring());
    }
    std::string Read() const {
        std::ifstream in(fs::path(WideFromText(m_path)), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool TemporaryLeft() const { return fs::exists(WideFromText(m_path + ".tmp")); }

    test_support::TempFolder m_temp;
    fs::path m_folder;
    std::string m_path;  // code page 932, in a folder whose name ends in the byte 0x5C
};

TEST_F(FileReplaceWin32Test, WritesANewFileAndReplacesAnOldOneByteForByte) {
    EXPECT_EQ(ReplaceFileContents(m_path, "[a]\r\nk=1\r\n"), 0);
    EXPECT_EQ(Read(), "[a]\r\nk=1\r\n");
    const std::string binary("x\n\x1a\0y\r\n", 7);
    EXPECT_EQ(ReplaceFileContents(m_path, binary), 0);
    EXPECT_EQ(Read(), binary);
    EXPECT_EQ(ReplaceFileContents(m_path, ""), 0);
    EXPECT_EQ(Read(), "");
    EXPECT_FALSE(TemporaryLeft());
}

// A reader that opened the file as the C runtime does (no delete sharing) blocks the rename;
// the replacement waits for it.
TEST_F(FileReplaceWin32Test, WaitsForAReaderThatLetsGo) {
    ASSERT_EQ(ReplaceFileContents(m_path, "old"), 0);
    std::FILE* reader = _wfopen(WideFromText(m_path).c_str(), L"rb");
    ASSERT_NE(reader, nullptr);
    std::thread release([reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::fclose(reader);
    });
    const int result = ReplaceFileContents(m_path, "new");
    release.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Read(), "new");
    EXPECT_FALSE(TemporaryLeft());
}

TEST_F(FileReplaceWin32Test, GivesUpOnAReaderThatHoldsOnAndLeavesTheOldFile) {
    ASSERT_EQ(ReplaceFileContents(m_path, "old"), 0);
    std::FILE* reader = _wfopen(WideFromText(m_path).c_str(), L"rb");
    ASSERT_NE(reader, nullptr);
    const int result = ReplaceFileContents(m_path, "new");
    std::fclose(reader);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(Read(), "old");
    EXPECT_FALSE(TemporaryLeft());
}

TEST_F(FileReplaceWin32Test, AMissingFolderFails) {
    EXPECT_EQ(ReplaceFileContents(m_path + "-gone\\tunlet.ini", "x"), -1);
    EXPECT_EQ(ReplaceFileContents("", "x"), -1);
}

TEST_F(FileReplaceWin32Test, TheLockIsExclusiveAndEndsWithItsHolder) {
    const std::string lockPath = m_path + ".lock";
    {
        FileLock first;
        ASSERT_EQ(first.Acquire(lockPath, 0), FileLock::kLocked);
        FileLock second;
        EXPECT_EQ(second.Acquire(lockPath, 50), FileLock::kTimedOut);
    }
    FileLock third;
    EXPECT_EQ(third.Acquire(lockPath, 0), FileLock::kLocked);
    FileLock elsewhere;
    EXPECT_EQ(elsewhere.Acquire(m_path + "-gone\\x.lock", 0), FileLock::kUnavailable);
}

TEST_F(FileReplaceWin32Test, AWaitingLockGetsItWhenTheHolderLetsGo) {
    const std::string lockPath = m_path + ".lock";
    auto holder = std::make_unique<FileLock>();
    ASSERT_EQ(holder->Acquire(lockPath, 0), FileLock::kLocked);
    std::thread release([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        holder.reset();
    });
    FileLock waiter;
    const FileLock::Result result = waiter.Acquire(lockPath, 60000);
    release.join();
    EXPECT_EQ(result, FileLock::kLocked);
}

// A request that reads the settings while another saves them must find the file, old or new:
// a reader that takes the moment of the replacement for "no file" shows the defaults (the
// folder c:\, no files listed), and a command of its would save them over the settings.
TEST_F(FileReplaceWin32Test, ASettingsReadDuringReplacementsAlwaysFindsTheFile) {
    // The program opens its settings by a name relative to its folder, in ASCII; the folder is
    // this run's own, as another run of the tests may be at the same test.
    const fs::path folder = fs::temp_directory_path() /
                            ("tunlet-concurrent-read-" + std::to_string(std::random_device{}()));
    fs::remove_all(folder);
    ASSERT_TRUE(fs::create_directory(folder));
    const std::string path = TextFromWide((folder / L"tunlet.ini").wstring());
    ASSERT_EQ(ReplaceFileContents(path, "[t]\r\nk=0\r\n"), 0);
    // Bounded by count and by time: once it has counted enough (kFewestSaves saves and
    // kFewestOverlapping reads that overlapped one), the writer stops after kMostSaves
    // replacements or kEnoughTime, whichever comes first; at kMostTime it stops whatever it
    // counted. Under Wine a reader that holds the file makes each replacement wait for it, so
    // on a loaded machine a bound by count alone took minutes, and one by time alone may hold
    // too few replacements to say anything.
    const int kMostSaves = 300;
    const int kFewestSaves = 20;
    const int kFewestOverlapping = 100;
    const auto kEnoughTime = std::chrono::seconds(5);
    const auto kMostTime = std::chrono::seconds(60);
    const auto started = std::chrono::steady_clock::now();
    std::atomic<bool> done{false};
    std::atomic<int> begun{0};
    std::atomic<int> ended{0};
    std::atomic<int> saves{0};
    std::atomic<int> overlapping{0};
    std::thread writer([&] {
        for (int i = 1;; ++i) {
            const auto elapsed = std::chrono::steady_clock::now() - started;
            const bool enough = saves >= kFewestSaves && overlapping >= kFewestOverlapping;
            if (elapsed >= kMostTime || (enough && (i > kMostSaves || elapsed >= kEnoughTime)))
                break;
            ++begun;
            if (ReplaceFileContents(path, "[t]\r\nk=" + std::to_string(i) + "\r\n") == 0)
                ++saves;
            ++ended;
        }
        done = true;
    });
    int reads = 0;
    int missed = 0;
    while (!done) {
        // A read overlaps a replacement when one was under way as it began, or one began
        // before it ended (the writer makes one at a time).
        const int endedBefore = ended;
        const int begunBefore = begun;
        CIniFile ini;
        if (ini.Load(path.c_str()) != 0 || ini.Get("t", "k")[0] == '\0')
            ++missed;
        ++reads;
        if (begunBefore != endedBefore || begun != begunBefore)
            ++overlapping;
        // Paced as requests come, not in a tight loop: a reader that always holds the file
        // would hold every replacement up to its give-up instead.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    writer.join();
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count();
    std::printf("%d saves of %d begun, %d reads (%d overlapping a replacement) in %lld ms\n",
                saves.load(), begun.load(), reads, overlapping.load(), ms);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    EXPECT_GE(saves.load(), kFewestSaves);
    EXPECT_GE(overlapping.load(), kFewestOverlapping);
    EXPECT_EQ(missed, 0) << "of " << reads << " reads during " << saves.load() << " saves";
}

}  // namespace
