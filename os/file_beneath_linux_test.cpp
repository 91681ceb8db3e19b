// Reads confined to a folder, on real files and links: what lies inside is read, whichever way
// it is reached, and nothing outside is, whichever link or ".." leads there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "os/file_beneath.h"
#include "tests/unit/temp_folder.h"

namespace {

// Opens the FIFO at `path` for writing once `patience` has passed while the block runs, so that
// a read that waits for a writer ends and fails the test rather than hanging it; Came() says
// whether it had to (read it after the reads).
class FifoWriterAfter {
public:
    FifoWriterAfter(const std::string& path, std::chrono::seconds patience)
        : m_thread([this, path, patience] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (m_done.wait_for(lock, patience, [this] { return m_finished; }))
                  return;
              // A writer's open succeeds only while a reader waits in its open: tried until
              // the block ends.
              while (!m_done.wait_for(lock, std::chrono::milliseconds(100),
                                      [this] { return m_finished; })) {
                  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0) {
                      m_came = true;
                      close(fd);
                  }
              }
          }) {}
    ~FifoWriterAfter() { Finish(); }
    bool Came() {
        Finish();
        return m_came;
    }

private:
    void Finish() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_came = false;
    std::thread m_thread;
};

class FileBeneathTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_folder.path().empty());
        m_dir = m_folder.path();
        for (const char* folder : {"root", "root/sub", "outside"})
            ASSERT_EQ(mkdir(Path(folder).c_str(), 0755), 0);
        Write("root/a.jpg", "inside a");
        Write("root/sub/b.jpg", "inside b");
        Write("outside/x.jpg", "outside");
    }
    void Write(const std::string& name, const std::string& data) {
        std::ofstream(Path(name), std::ios::binary) << data;
    }
    void Link(const std::string& target, const std::string& name) {
        ASSERT_EQ(symlink(target.c_str(), Path(name).c_str()), 0) << name;
    }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    // What is read of `name` with the folder `root`, or "refused".
    std::string Read(const std::string& name, const std::string& root = "root") {
        std::string contents;
        FileFacts facts;
        if (ReadRegularFileBeneath(Path(root), Path(name), 1024, 1024, contents, facts) != 0)
            return contents.empty() ? "refused" : "refused, yet read";
        return contents;
    }

    test_support::TempFolder m_folder;
    std::string m_dir;
};

TEST_F(FileBeneathTest, InsideIsReadWhicheverWayItIsReached) {
    Link("a.jpg", "root/rel.jpg");
    Link("../a.jpg", "root/sub/up.jpg");
    Link(Path("root/a.jpg"), "root/abs.jpg");
    Link("sub", "root/into");
    Link(Path("root"), "rootlink");
    const struct {
        const char* name;
        const char* root;
        const char* read;
    } cases[] = {
        {"root/a.jpg", "root", "inside a"},         {"root/sub/b.jpg", "root", "inside b"},
        {"root/rel.jpg", "root", "inside a"},       {"root/sub/up.jpg", "root", "inside a"},
        {"root/abs.jpg", "root", "inside a"},       {"root/into/b.jpg", "root", "inside b"},
        {"root/sub/../a.jpg", "root", "inside a"},  {"rootlink/sub/b.jpg", "root", "inside b"},
        {"root/sub/b.jpg", "rootlink", "inside b"}, {"root/sub/b.jpg", "root/sub", "inside b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Read(c.name, c.root), c.read) << c.name << " in " << c.root;
}

// The kernel answers a confined lookup through ".." with EAGAIN while any rename runs on the
// system (as every settings save makes one): such a moment is no refusal.
TEST_F(FileBeneathTest, ARenameElsewhereRefusesNothing) {
    Link("../a.jpg", "root/sub/up.jpg");
    std::atomic<bool> stop{false};
    std::thread renamer([&] {
        const std::string from = Path("outside/r1");
        const std::string to = Path("outside/r2");
        Write("outside/r1", "r");
        while (!stop) {
            std::rename(from.c_str(), to.c_str());
            std::rename(to.c_str(), from.c_str());
        }
    });
    int refused = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int i = 0; i < 20000 && std::chrono::steady_clock::now() < end; ++i)
        refused += Read("root/sub/up.jpg") != "inside a";
    stop = true;
    renamer.join();
    EXPECT_EQ(refused, 0);
}

TEST_F(FileBeneathTest, OutsideIsNeverRead) {
    Link("../outside/x.jpg", "root/out.jpg");
    Link(Path("outside/x.jpg"), "root/absout.jpg");
    Link("../outside", "root/away");
    Link("out.jpg", "root/chain.jpg");
    ASSERT_EQ(mkfifo(Path("root/pipe.jpg").c_str(), 0644), 0);
    const char* refused[] = {
        "root/out.jpg",          "root/absout.jpg", "root/away/x.jpg", "root/chain.jpg",
        "root/../outside/x.jpg", "outside/x.jpg",   "root/sub",        "root",
        "root/missing.jpg",      "root/pipe.jpg",   "root/sub/..",
    };
    {
        FifoWriterAfter release(Path("root/pipe.jpg"), std::chrono::seconds(60));
        for (const char* name : refused) EXPECT_EQ(Read(name), "refused") << name;
        EXPECT_FALSE(release.Came()) << "the FIFO was waited on";
    }
    // Relative paths, a root that is no folder, and NUL bytes name nothing.
    std::string contents;
    FileFacts facts;
    EXPECT_NE(ReadRegularFileBeneath(Path("root"), "a.jpg", 1024, 1024, contents, facts), 0);
    EXPECT_NE(
        ReadRegularFileBeneath(Path("root/a.jpg"), Path("root/a.jpg"), 1024, 1024, contents, facts),
        0);
    EXPECT_NE(ReadRegularFileBeneath(Path("root"), Path("root/a.jpg") + std::string(1, '\0'), 1024,
                                     1024, contents, facts),
              0);
}

TEST_F(FileBeneathTest, TheBoundsOfAReadAreThoseOfReadRegularFile) {
    std::string contents;
    FileFacts facts;
    EXPECT_EQ(ReadRegularFileBeneath(Path("root"), Path("root/a.jpg"), 1024, 3, contents, facts),
              0);
    EXPECT_EQ(contents, "ins");
    EXPECT_EQ(facts.size, 8u);
    EXPECT_NE(ReadRegularFileBeneath(Path("root"), Path("root/a.jpg"), 7, 3, contents, facts), 0);
    EXPECT_EQ(contents, "");
}

}  // namespace
