#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "player/player.h"
#include "tests/unit/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A whole file by plain reads: a /proc file of a process that ends while it is read fails
// with an error, which file streams would throw.
std::string ReadWhole(const std::string& path) {
    std::string data;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return data;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        data.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return data;
}

// One record of the test player's log (tests/players/test_player.cpp): a start or an end.
struct Record {
    std::vector<std::string> fields;
    const std::string& Kind() const { return fields[0]; }
    pid_t Pid() const { return static_cast<pid_t>(std::stol(fields[1])); }
    // Start records only.
    pid_t Session() const { return static_cast<pid_t>(std::stol(fields[3])); }
    const std::string& Streams() const { return fields[4]; }
    const std::string& OtherDescriptors() const { return fields[5]; }
    const std::string& Executable() const { return fields[6]; }
    const std::string& Signals() const { return fields[7]; }
    std::vector<std::string> Argv() const { return {fields.begin() + 8, fields.end()}; }
};

std::vector<Record> ReadLog(const std::string& path) {
    std::string data = ReadWhole(path);
    std::vector<Record> records;
    std::size_t pos = 0;
    auto field = [&](std::string& out) {
        std::size_t end = data.find('\0', pos);
        if (end == std::string::npos)
            return false;
        out = data.substr(pos, end - pos);
        pos = end + 1;
        return true;
    };
    std::string count;
    while (field(count)) {
        Record r;
        r.fields.resize(std::stoul(count));
        for (std::string& f : r.fields) {
            if (!field(f))
                return records;  // a record still being written
        }
        records.push_back(r);
    }
    return records;
}

long Milliseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// Waits until `condition` holds, at most `limit` milliseconds (a bound a loaded machine keeps),
// looking every few milliseconds.
template <typename Condition>
bool WaitFor(Condition condition, long limit = 60000) {
    long deadline = Milliseconds() + limit;
    for (;;) {
        if (condition())
            return true;
        if (Milliseconds() > deadline)
            return false;
        struct timespec pause = {0, 5 * 1000000L};
        nanosleep(&pause, nullptr);
    }
}

std::string LinkTarget(const std::string& path) {
    std::error_code error;
    fs::path target = fs::read_symlink(path, error);
    return error ? std::string() : target.string();
}

char ProcessState(pid_t pid) {
    std::string stat = ReadWhole("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '-' : stat[close + 2];
}

bool Gone(pid_t pid) {
    return kill(pid, 0) != 0 && errno == ESRCH;
}

// The processes whose parent is this one, zombies included.
std::vector<pid_t> ChildrenOfThisProcess() {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string stat = ReadWhole(entry.path() / "stat");
        std::size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        if (std::atol(stat.c_str() + close + 4) == getpid())
            children.push_back(std::stoi(name));
    }
    return children;
}

// Waits for a process that is not this one's child to end, at most `limit` milliseconds.
bool WaitForEnd(pid_t pid, int limit) {
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0)
        return Gone(pid);
    struct pollfd ended = {pidfd, POLLIN, 0};
    bool done = poll(&ended, 1, limit) > 0;
    close(pidfd);
    return done;
}

// Every test gets its own folder, log and player name, so tests running side by side (and any
// other program of this user) never find each other's players. The test process collects the
// orphans of its descendants (a child subreaper): a detached player becomes its child once the
// player's starter has gone, so whatever a test started is killed and reaped at its end, also
// where the system's first process reaps no orphans.
class PlayerPosix : public testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        m_hadPath = path != nullptr;
        if (path)
            m_savedPath = path;
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

        ASSERT_FALSE(m_folder.path().empty());
        m_temp = fs::canonical(m_folder.path()).string();
        ASSERT_EQ(chmod(m_temp.c_str(), 0755), 0);
        m_log = m_temp + "/log";
        std::ofstream(m_log).close();
        ASSERT_EQ(chmod(m_log.c_str(), 0666), 0);
        ASSERT_EQ(setenv("TUNLET_TEST_PLAYER_LOG", m_log.c_str(), 1), 0);

        m_name = "tp" + std::to_string(getpid());
        m_bin = MakeFolder("bin");
        m_player = CopyPlayer(m_bin, m_name);
        m_class = m_name;
    }

    void TearDown() override {
        for (const Record& r : ReadLog(m_log)) {
            if (r.Kind() == "start")
                KillIfOurs(r.Pid());
        }
        for (pid_t pid : m_others) kill(pid, SIGKILL);
        // Only what the test started can be this process's child.
        for (pid_t child : ChildrenOfThisProcess()) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        prctl(PR_SET_CHILD_SUBREAPER, 0);
        if (m_hadPath)
            setenv("PATH", m_savedPath.c_str(), 1);
        else
            unsetenv("PATH");
        unsetenv("TUNLET_TEST_PLAYER_LOG");
    }

    // A player still running from this test's folder is killed, and the test waits for its end.
    void KillIfOurs(pid_t pid) {
        std::string exe = LinkTarget("/proc/" + std::to_string(pid) + "/exe");
        if (exe.compare(0, m_temp.size() + 1, m_temp + "/") != 0)
            return;
        kill(pid, SIGKILL);
        EXPECT_TRUE(WaitForEnd(pid, 5000)) << "player " << pid << " still runs";
    }

    std::string MakeFolder(const std::string& name) {
        std::string path = m_temp + "/" + name;
        mkdir(path.c_str(), 0755);
        return path;
    }

    std::string CopyPlayer(const std::string& folder, const std::string& name) {
        std::string path = folder + "/" + name;
        fs::copy_file(TUNLET_TEST_PLAYER, path, fs::copy_options::overwrite_existing);
        chmod(path.c_str(), 0755);
        return path;
    }

    std::vector<Record> Records(const std::string& kind) const {
        std::vector<Record> out;
        for (const Record& r : ReadLog(m_log)) {
            if (r.Kind() == kind)
                out.push_back(r);
        }
        return out;
    }

    // The start record of the `n`-th start (from 1), once it is there.
    bool WaitForStart(Record& start, std::size_t n = 1) {
        bool there = WaitFor([&] { return Records("start").size() >= n; });
        if (there)
            start = Records("start")[n - 1];
        return there;
    }

    bool Ended(pid_t pid) const {
        for (const Record& r : Records("term")) {
            if (r.Pid() == pid)
                return true;
        }
        return false;
    }

    // Starts a copy of the player as this process's own child, not through StartPlayer.
    pid_t StartChild(const std::string& file, bool otherUser = false) {
        pid_t pid = fork();
        if (pid == 0) {
            if (otherUser && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                              setresuid(65534, 65534, 65534) != 0))
                _exit(126);
            char* const argv[] = {const_cast<char*>(file.c_str()), nullptr};
            execv(file.c_str(), argv);
            _exit(127);
        }
        if (pid > 0)
            m_others.push_back(pid);
        return pid;
    }

    std::string m_savedPath;
    // The class that finds this test's player (its copy's name), changed by some tests.
    std::string m_class;
    bool m_hadPath = false;
    test_support::TempFolder m_folder;
    // The tests change the current folder; the one before is current again after each, before
    // the folder goes.
    test_support::CurrentFolder m_savedCwd;
    std::string m_temp, m_log, m_name, m_bin, m_player;
    std::vector<pid_t> m_others;  // started by the test itself
};

// Sets a signal's disposition for the length of a scope.
class SignalDisposition {
public:
    SignalDisposition(int signal, void (*handler)(int)) : m_signal(signal) {
        struct sigaction action = {};
        action.sa_handler = handler;
        sigaction(signal, &action, &m_old);
    }
    ~SignalDisposition() { sigaction(m_signal, &m_old, nullptr); }

private:
    int m_signal;
    struct sigaction m_old;
};

TEST_F(PlayerPosix, StartsDetachedKeepsArgumentsWholeAndIsFoundAndClosed) {
    // What a web server may leave the program with: a descriptor without close-on-exec (its
    // response pipe), an ignored SIGPIPE and SIGHUP, a blocked SIGINT.
    int response[2];
    ASSERT_EQ(pipe(response), 0);
    SignalDisposition pipeIgnored(SIGPIPE, SIG_IGN), hangupIgnored(SIGHUP, SIG_IGN);
    sigset_t interrupt, oldMask;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigprocmask(SIG_BLOCK, &interrupt, &oldMask);

    // Narrow literals are code page 932, as the program holds its texts.
    const std::vector<std::string> arguments = {m_player, "-v", "a b  c",
                                                " ",      "",   m_temp + "/曲名 フォルダ/表.mp3"};
    int result = StartPlayer(m_player, arguments);
    sigprocmask(SIG_SETMASK, &oldMask, nullptr);
    ASSERT_EQ(result, 0);

    // The call has returned while the player runs. Its starter has gone (the player is an
    // orphan, collected by this subreaper), and the player keeps none of this process's
    // descriptors: the pipe ends when we close our end.
    std::vector<pid_t> children = ChildrenOfThisProcess();
    close(response[1]);
    struct pollfd hangup = {response[0], POLLIN, 0};
    ASSERT_EQ(poll(&hangup, 1, 10000), 1) << "the player holds the web server's pipe";
    char byte;
    EXPECT_EQ(read(response[0], &byte, 1), 0);
    close(response[0]);

    Record start;
    ASSERT_TRUE(WaitForStart(start));
    const pid_t pid = start.Pid();
    EXPECT_EQ(children, std::vector<pid_t>({pid}));
    EXPECT_FALSE(Ended(pid));
    EXPECT_FALSE(Gone(pid));
    EXPECT_EQ(start.Argv(), std::vector<std::string>({m_player, "-v", "a b  c", " ", "",
                                                      m_temp + u8"/曲名 フォルダ/表.mp3"}));
    EXPECT_EQ(start.Executable(), m_player);
    EXPECT_EQ(start.Streams(), "/dev/null,/dev/null,/dev/null");
    EXPECT_EQ(start.OtherDescriptors(), "");
    EXPECT_EQ(start.Signals(), "blocked=ignored=");
    // A session of its own, whose leader (the starter) has gone: no terminal can reach it.
    EXPECT_NE(start.Session(), getsid(0));
    EXPECT_NE(start.Session(), pid);

    PlayerHandle player = FindPlayer(m_class);
    EXPECT_EQ(player, static_cast<PlayerHandle>(pid));
    EXPECT_NE(ClosePlayer(player), 0);
    EXPECT_TRUE(Ended(pid));
    EXPECT_TRUE(WaitForEnd(pid, 5000));
    EXPECT_EQ(FindPlayer(m_class), kNoPlayer);
    // An ended process (reaped, so its number is free) and no process at all are no player.
    EXPECT_FALSE(IsPlayerOf(player, m_class));
    EXPECT_FALSE(IsPlayerOf(kNoPlayer, m_class));
}

TEST_F(PlayerPosix, FoundByItsNameIgnoringAsciiCaseOnly) {
    ASSERT_EQ(StartPlayer(m_player, {m_player}), 0);
    Record start;
    ASSERT_TRUE(WaitForStart(start));
    const PlayerHandle pid = static_cast<PlayerHandle>(start.Pid());

    std::string upper = m_name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string playerClass;
        bool found;
    };
    for (const Case& c :
         {Case{m_name, true}, Case{upper, true}, Case{m_name + "x", false},
          Case{m_name.substr(0, m_name.size() - 1), false}, Case{"x" + m_name, false},
          Case{m_name + " ", false}, Case{m_bin + "/" + m_name, false}, Case{"", false}}) {
        m_class = c.playerClass;
        EXPECT_EQ(FindPlayer(m_class), c.found ? pid : kNoPlayer)
            << "class \"" << c.playerClass << "\"";
        EXPECT_EQ(IsPlayerOf(pid, m_class), c.found) << "class \"" << c.playerClass << "\"";
    }
}

// Started through a link of another name, the player runs under the link's name while its
// executable keeps its own: either name finds it.
TEST_F(PlayerPosix, FoundByExecutableAndByTheNameStartedUnder) {
    std::string linkName = "tl" + std::to_string(getpid());
    std::string link = m_bin + "/" + linkName;
    ASSERT_EQ(symlink(m_player.c_str(), link.c_str()), 0);
    ASSERT_EQ(StartPlayer(link, {link}), 0);
    Record start;
    ASSERT_TRUE(WaitForStart(start));
    ASSERT_EQ(start.Executable(), m_player);
    for (const std::string& name : {m_name, linkName}) {
        m_class = name;
        EXPECT_EQ(FindPlayer(m_class), static_cast<PlayerHandle>(start.Pid())) << name;
    }
}

// The kernel keeps 15 bytes of a process's name. A longer name is found by the executable's
// file name; the cut 15 bytes alone do not name it.
TEST_F(PlayerPosix, LongNameFoundWholeNotByItsCutHead) {
    std::string longName = "tunlet-player-" + std::to_string(getpid()) + "-long";
    std::string file = CopyPlayer(m_bin, longName);
    ASSERT_EQ(StartPlayer(file, {file}), 0);
    Record start;
    ASSERT_TRUE(WaitForStart(start));

    m_class = longName;
    EXPECT_EQ(FindPlayer(m_class), static_cast<PlayerHandle>(start.Pid()));
    m_class = longName.substr(0, 15);
    EXPECT_EQ(FindPlayer(m_class), kNoPlayer);
}

// A script runs with its interpreter as the executable: it is found by the name it was started
// under (its comm), also when that name is longer than the kernel keeps.
TEST_F(PlayerPosix, ScriptFoundByTheNameItRunsUnder) {
    const char* python = "/usr/bin/python3";
    if (access(python, X_OK) != 0)
        GTEST_SKIP() << "no " << python;
    std::string shortName = "tps" + std::to_string(getpid());
    std::string longName = "tunlet-script-" + std::to_string(getpid()) + "-long";
    for (const std::string& name : {shortName, longName}) {
        SCOPED_TRACE(name);
        std::string script = m_bin + "/" + name;
        std::string marker = m_temp + "/" + name + ".pid";
        std::ofstream(script) << "#!" << python << "\n"
                              << "import os, sys, time\n"
                              << "open(sys.argv[1] + '.tmp', 'w').write(str(os.getpid()))\n"
                              << "os.rename(sys.argv[1] + '.tmp', sys.argv[1])\n"
                              << "time.sleep(120)\n";
        ASSERT_EQ(chmod(script.c_str(), 0755), 0);
        ASSERT_EQ(StartPlayer(script, {script, marker}), 0);
        ASSERT_TRUE(WaitFor([&] { return fs::exists(marker); }));
        std::ifstream in(marker);
        pid_t pid = 0;
        in >> pid;
        ASSERT_GT(pid, 0);
        m_others.push_back(pid);

        m_class = name;
        EXPECT_EQ(FindPlayer(m_class), static_cast<PlayerHandle>(pid));
        if (name.size() > 15) {
            m_class = name.substr(0, 15);
            EXPECT_EQ(FindPlayer(m_class), kNoPlayer);
            m_class = name;
        }
        EXPECT_NE(ClosePlayer(static_cast<PlayerHandle>(pid)), 0);
        EXPECT_EQ(FindPlayer(m_class), kNoPlayer);
    }
}

// A player that has ended but not been reaped, and this process itself, are never the player.
TEST_F(PlayerPosix, ZombieAndThisProcessAreNotFound) {
    pid_t child = StartChild(m_player);
    ASSERT_GT(child, 0);
    Record start;
    ASSERT_TRUE(WaitForStart(start));
    ASSERT_EQ(start.Pid(), child);
    EXPECT_EQ(FindPlayer(m_class), static_cast<PlayerHandle>(child));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    siginfo_t info;
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    ASSERT_EQ(ProcessState(child), 'Z');
    EXPECT_EQ(FindPlayer(m_class), kNoPlayer);

    char oldName[17] = {};
    ASSERT_EQ(prctl(PR_GET_NAME, oldName), 0);
    ASSERT_EQ(prctl(PR_SET_NAME, m_name.c_str()), 0);
    PlayerHandle found = FindPlayer(m_class);
    prctl(PR_SET_NAME, oldName);
    EXPECT_EQ(found, kNoPlayer);
}

// A process of another user under the player's name is not ours to find or close.
TEST_F(PlayerPosix, OtherUsersProcessIsNotFound) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to start a process as another user";
    ASSERT_EQ(chmod(m_bin.c_str(), 0755), 0);
    pid_t child = StartChild(m_player, true);
    ASSERT_GT(child, 0);
    Record start;
    ASSERT_TRUE(WaitForStart(start)) << "the player did not start as user 65534";
    ASSERT_EQ(start.Pid(), child);
    EXPECT_EQ(FindPlayer(m_class), kNoPlayer);
}

TEST_F(PlayerPosix, BareNameSearchesCurrentFolderThenPath) {
    std::string here = MakeFolder("here"), empty = MakeFolder("empty");
    std::string p0 = MakeFolder("p0"), p1 = MakeFolder("p1"), p2 = MakeFolder("p2");
    CopyPlayer(here, m_name);
    CopyPlayer(p2, m_name);
    mkdir((p0 + "/" + m_name).c_str(), 0755);  // a folder of that name is no file to run
    std::ofstream(p1 + "/" + m_name) << "not executable\n";
    ASSERT_EQ(setenv("PATH", ("/nonexistent::" + p0 + ":" + p1 + ":" + p2).c_str(), 1), 0);

    struct Case {
        std::string cwd;
        std::string expected;  // the file that runs
    };
    std::size_t n = 0;
    for (const Case& c : {Case{here, here + "/" + m_name}, Case{empty, p2 + "/" + m_name},
                          Case{p1, p2 + "/" + m_name}}) {
        SCOPED_TRACE(c.cwd);
        ASSERT_EQ(chdir(c.cwd.c_str()), 0);
        ASSERT_EQ(StartPlayer(m_name, {m_name, "x"}), 0);
        Record start;
        ASSERT_TRUE(WaitForStart(start, ++n));
        EXPECT_EQ(start.Executable(), c.expected);
        // The player sees the path as set, not the located one.
        EXPECT_EQ(start.Argv(), std::vector<std::string>({m_name, "x"}));
        EXPECT_NE(ClosePlayer(static_cast<PlayerHandle>(start.Pid())), 0);
    }

    // Not in the current folder and no PATH at all: not found.
    ASSERT_EQ(chdir(empty.c_str()), 0);
    unsetenv("PATH");
    EXPECT_EQ(StartPlayer(m_name, {m_name}), -1);
    // Without PATH (some web servers pass none) the system's default search path is searched,
    // as the exec family does, so a player installed there is still found.
    EXPECT_EQ(StartPlayer("true", {"true"}), 0);
    ASSERT_EQ(setenv("PATH", p1.c_str(), 1), 0);
    EXPECT_EQ(StartPlayer(m_name, {m_name}), -1);
}

// Every failed start returns -1 at once and leaves no process behind, and no player ran. As
// this process collects orphans, a failed player's process left to the system would show up as
// its child.
TEST_F(PlayerPosix, FailedStartsLeaveNothingBehind) {
    std::string plain = m_temp + "/plain.txt";
    std::ofstream(plain) << "text\n";
    std::string garbage = m_bin + "/garbage";
    std::ofstream(garbage) << "\x7f"
                              "ELF but not really\n";
    chmod(garbage.c_str(), 0755);
    std::string folder = MakeFolder("folder");
    chmod(folder.c_str(), 0755);
    // Each with the cause the caller is given: the exec's own errno where it failed.
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {m_temp + "/missing", ENOENT},               // no such file
        {"tunlet-no-such-player-anywhere", ENOENT},  // bare name, nowhere
        {plain, EACCES},                             // not executable: exec fails
        {garbage, ENOEXEC},                          // executable, not a program: exec fails
        {folder, EACCES},                            // a folder
        {m_temp + "/plain.txt/x", ENOTDIR},          // a file in place of a folder
        {"", ENOENT},
    };
    for (const auto& c : cases) {
        int error = 0;
        EXPECT_EQ(StartPlayer(c.path, {c.path, "arg"}, &error), -1) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
        EXPECT_EQ(ChildrenOfThisProcess(), std::vector<pid_t>()) << c.path;
    }
    EXPECT_EQ(Records("start").size(), 0u);
}

// The id a start hands back is the started player's own (what the wait for it watches).
TEST_F(PlayerPosix, StartTellsTheProcessId) {
    unsigned long started = 0;
    ASSERT_EQ(StartPlayer(m_player, {m_player}, nullptr, &started), 0);
    Record start;
    ASSERT_TRUE(WaitForStart(start));
    EXPECT_EQ(started, static_cast<unsigned long>(start.Pid()));
}

// mpv is told by its program file's name, whatever link leads to it; nothing else is.
TEST_F(PlayerPosix, PlaylistStartOnlyForMpv) {
    const std::string mpv = CopyPlayer(m_bin, "mpv");
    const std::string upper = CopyPlayer(m_bin, "MPV");
    const std::string other = CopyPlayer(m_bin, "mpv2");
    const std::string linkToMpv = m_bin + "/player-link";
    const std::string linkNamedMpv = MakeFolder("links") + "/mpv";
    ASSERT_EQ(symlink(mpv.c_str(), linkToMpv.c_str()), 0);
    ASSERT_EQ(symlink(other.c_str(), linkNamedMpv.c_str()), 0);
    const struct {
        std::string path;
        bool takes;
    } cases[] = {
        {mpv, true},    {upper, true},         {linkToMpv, true},
        {other, false}, {linkNamedMpv, false}, {m_temp + "/missing/mpv", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsMpvProgram(c.path), c.takes) << c.path;
}

TEST_F(PlayerPosix, CloseWaitsABoundedTime) {
    EXPECT_EQ(ClosePlayer(kNoPlayer), 0);
    EXPECT_EQ(ClosePlayer(static_cast<PlayerHandle>(-1)), 0);

    // A process that is gone: nothing to close.
    pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    EXPECT_EQ(ClosePlayer(static_cast<PlayerHandle>(gone)), 0);

    // A process that ignores SIGTERM: the call gives up after its bounded wait, the process
    // still runs, and the test ends it.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t stubborn = fork();
    if (stubborn == 0) {
        signal(SIGTERM, SIG_IGN);
        char byte = 'r';
        if (write(ready[1], &byte, 1) != 1)
            _exit(1);
        for (;;) pause();
    }
    ASSERT_GT(stubborn, 0);
    m_others.push_back(stubborn);
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    EXPECT_EQ(ClosePlayer(static_cast<PlayerHandle>(stubborn)), 0);
    EXPECT_FALSE(Gone(stubborn));
    EXPECT_NE(ProcessState(stubborn), 'Z');

    // A process that ends on SIGTERM counts as ended as soon as it has, reaped or not.
    pid_t child = StartChild(m_player);
    Record start;
    ASSERT_TRUE(WaitForStart(start));
    EXPECT_NE(ClosePlayer(static_cast<PlayerHandle>(child)), 0);
    EXPECT_TRUE(Ended(child));
}

}  // namespace
