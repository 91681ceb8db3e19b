// The local socket client against sockets of the test's own: which files it refuses to speak
// to, lines as they come, and every wait and size bounded.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "os/local_socket.h"
#include "tests/unit/temp_folder.h"

namespace {

// A listening socket at a path; connections wait in its backlog until accepted.
class Listener {
public:
    explicit Listener(const std::string& path) {
        m_fd = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un address;
        std::memset(&address, 0, sizeof address);
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        m_bound = bind(m_fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0 &&
                  listen(m_fd, 4) == 0;
    }
    ~Listener() {
        if (m_peer >= 0)
            close(m_peer);
        close(m_fd);
    }
    bool Bound() const { return m_bound; }
    // Takes the waiting connection and writes `bytes` to it.
    void Answer(const std::string& bytes) {
        if (m_peer < 0)
            m_peer = accept(m_fd, nullptr, nullptr);
        ASSERT_GE(m_peer, 0);
        ASSERT_EQ(write(m_peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void Hang() {
        if (m_peer < 0)
            m_peer = accept(m_fd, nullptr, nullptr);
        close(m_peer);
        m_peer = -1;
    }
    // Closes the listening socket, leaving its file behind.
    void Stop() {
        close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    int m_peer = -1;
    bool m_bound = false;
};

long long NowMilliseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

class LocalSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        path = folder.path() + "/s.sock";
        ASSERT_LT(path.size(), sizeof(sockaddr_un::sun_path));
    }
    test_support::TempFolder folder;
    std::string path;
};

TEST_F(LocalSocketTest, ReadsLinesAsTheyCome) {
    Listener listener(path);
    ASSERT_TRUE(listener.Bound());
    LocalSocket client;
    ASSERT_EQ(client.Connect(path, 5000), 0);
    EXPECT_EQ(client.PeerProcess(), static_cast<long>(getpid()));
    ASSERT_EQ(client.Send("ping\n"), 0);
    listener.Answer("one\ntw");
    std::string line;
    ASSERT_EQ(client.ReadLine(line, 100), 0);
    EXPECT_EQ(line, "one");
    listener.Answer("o\n\nthree\n");
    ASSERT_EQ(client.ReadLine(line, 100), 0);
    EXPECT_EQ(line, "two");
    ASSERT_EQ(client.ReadLine(line, 100), 0);
    EXPECT_EQ(line, "");
    ASSERT_EQ(client.ReadLine(line, 5), 0);
    EXPECT_EQ(line, "three");
}

TEST_F(LocalSocketTest, FilesThatAreNotThisUsersSocketAreRefused) {
    int error = 0;
    LocalSocket client;
    EXPECT_EQ(client.Connect(path, 1000, &error), -1);
    EXPECT_EQ(error, ENOENT);

    std::ofstream(path) << "{}\n";
    EXPECT_EQ(client.Connect(path, 1000, &error), -1);
    EXPECT_EQ(error, EPERM);
    unlink(path.c_str());

    // A link to a socket of ours is no socket itself.
    const std::string real = folder.path() + "/real.sock";
    Listener listener(real);
    ASSERT_TRUE(listener.Bound());
    ASSERT_EQ(symlink(real.c_str(), path.c_str()), 0);
    EXPECT_EQ(client.Connect(path, 1000, &error), -1);
    EXPECT_EQ(error, EPERM);
    EXPECT_EQ(client.Connect(real, 1000, &error), 0);

    if (geteuid() == 0) {
        ASSERT_EQ(chown(real.c_str(), 65534, 65534), 0);
        EXPECT_EQ(client.Connect(real, 1000, &error), -1);
        EXPECT_EQ(error, EPERM);
        // The refused connect left the earlier connection closed too.
        EXPECT_EQ(client.Send("x\n"), -1);
    }
}

TEST_F(LocalSocketTest, NobodyListening) {
    Listener listener(path);
    ASSERT_TRUE(listener.Bound());
    listener.Stop();
    int error = 0;
    LocalSocket client;
    EXPECT_EQ(client.Connect(path, 1000, &error), -1);
    EXPECT_EQ(error, ECONNREFUSED);

    EXPECT_EQ(client.Connect("/" + std::string(200, 'x'), 1000, &error), -1);
    EXPECT_EQ(error, ENAMETOOLONG);
    EXPECT_EQ(client.Connect("", 1000, &error), -1);
}

TEST_F(LocalSocketTest, APeerThatNeverAnswersEndsTheReadAtTheBudget) {
    Listener listener(path);
    ASSERT_TRUE(listener.Bound());
    LocalSocket client;
    const long long started = NowMilliseconds();
    ASSERT_EQ(client.Connect(path, 300), 0);
    listener.Answer("no line end");
    std::string line;
    EXPECT_EQ(client.ReadLine(line, 100), -1);
    const long long spent = NowMilliseconds() - started;
    EXPECT_GE(spent, 290);
    // Not waiting on: the budget is the whole connection's.
    EXPECT_LT(spent, 30000);
    EXPECT_EQ(client.ReadLine(line, 100), -1);
}

TEST_F(LocalSocketTest, ALineLongerThanTheBoundOrACloseEndsTheConnection) {
    {
        Listener listener(path);
        ASSERT_TRUE(listener.Bound());
        LocalSocket client;
        ASSERT_EQ(client.Connect(path, 5000), 0);
        listener.Answer(std::string(64, 'x') + "\nshort\n");
        std::string line = "kept";
        EXPECT_EQ(client.ReadLine(line, 63), -1);
        EXPECT_EQ(line, "kept");
        EXPECT_EQ(client.ReadLine(line, 100), -1);
    }
    unlink(path.c_str());
    {
        Listener listener(path);
        ASSERT_TRUE(listener.Bound());
        LocalSocket client;
        ASSERT_EQ(client.Connect(path, 5000), 0);
        listener.Answer("part");
        listener.Hang();
        std::string line;
        EXPECT_EQ(client.ReadLine(line, 100), -1);
    }
}

}  // namespace
