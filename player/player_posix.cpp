#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/program.h"
#include "os/codepage.h"
#include "player/player.h"

namespace {

// Owns one descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }
    void Reset(int fd = -1) {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// Owns one open directory stream.
class DirStream {
public:
    explicit DirStream(DIR* dir) : m_dir(dir) {}
    ~DirStream() {
        if (m_dir)
            closedir(m_dir);
    }
    DirStream(const DirStream&) = delete;
    DirStream& operator=(const DirStream&) = delete;
    DIR* Get() const { return m_dir; }

private:
    DIR* m_dir;
};

// Reads a small /proc file whole (they are produced in one read).
bool ReadProcFile(const std::string& path, std::string& contents) {
    Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        return false;
    char buffer[4096];
    contents.clear();
    for (;;) {
        ssize_t n = read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        contents.append(buffer, static_cast<std::size_t>(n));
        if (contents.size() > 65536)
            return true;
    }
}

unsigned char FoldAscii(unsigned char c) {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

// Equal but for the case of ASCII letters; the other bytes of the UTF-8 texts exactly.
bool EqualCaseBlind(const std::string& a, const std::string& b, std::size_t length) {
    if (a.size() < length || b.size() < length)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (FoldAscii(static_cast<unsigned char>(a[i])) !=
            FoldAscii(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && EqualCaseBlind(a, b, a.size());
}

std::string BaseName(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The kernel keeps at most this many bytes of a process's name (comm); a longer name is cut.
const std::size_t kCommBytes = 15;

// Whether process `pid` runs under the name `name` (UTF-8).
bool RunsUnderName(const std::string& proc, const std::string& name) {
    // The executable's own file name: a program started from a link or a copy counts by that.
    char target[PATH_MAX];
    ssize_t n = readlink((proc + "/exe").c_str(), target, sizeof target - 1);
    if (n > 0) {
        std::string exe(target, static_cast<std::size_t>(n));
        // A program file replaced while it runs (an upgrade) is shown with this mark.
        const std::string kDeleted = " (deleted)";
        if (exe.size() > kDeleted.size() &&
            exe.compare(exe.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
            exe.erase(exe.size() - kDeleted.size());
        if (SameName(BaseName(exe), name))
            return true;
    }
    // The name the process was started under (a script's own name, where the executable is its
    // interpreter).
    std::string comm;
    if (!ReadProcFile(proc + "/comm", comm))
        return false;
    if (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    if (comm.size() < kCommBytes)
        return SameName(comm, name);
    // A comm of the full 15 bytes may be the cut head of a longer name, so equal heads prove
    // nothing by themselves. Such a process counts only when one of its first command-line
    // words (argv[0], or the script path an interpreter got as its first or second argument)
    // has the whole name as its file name.
    if (name.size() < kCommBytes || !EqualCaseBlind(comm, name, kCommBytes))
        return false;
    std::string cmdline;
    if (!ReadProcFile(proc + "/cmdline", cmdline))
        return false;
    std::size_t start = 0;
    for (int word = 0; word < 3 && start < cmdline.size(); ++word) {
        std::size_t end = cmdline.find('\0', start);
        if (end == std::string::npos)
            end = cmdline.size();
        if (SameName(BaseName(cmdline.substr(start, end - start)), name))
            return true;
        start = end + 1;
    }
    return false;
}

// Whether the process is one that counts: alive (not a zombie), no kernel thread, and of this
// process's real user.
bool IsLiveProcessOfOurUser(const std::string& proc) {
    std::string stat;
    if (!ReadProcFile(proc + "/stat", stat))
        return false;
    // "pid (comm) state ppid pgrp session tty tpgid flags ...": the name may hold anything,
    // so the fields are counted from its closing parenthesis.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return false;
    char state = stat[close + 2];
    if (state == 'Z' || state == 'X' || state == 'x')
        return false;
    std::size_t field = close + 2;
    for (int i = 0; i < 6 && field != std::string::npos; ++i) field = stat.find(' ', field + 1);
    if (field == std::string::npos)
        return false;
    const unsigned long kKernelThread = 0x00200000;  // PF_KTHREAD
    if (std::strtoul(stat.c_str() + field + 1, nullptr, 10) & kKernelThread)
        return false;

    std::string status;
    if (!ReadProcFile(proc + "/status", status))
        return false;
    std::size_t uid = status.find("\nUid:");
    if (uid == std::string::npos)
        return false;
    char* end = nullptr;
    unsigned long realUid = std::strtoul(status.c_str() + uid + 5, &end, 10);
    return end != status.c_str() + uid + 5 && realUid == static_cast<unsigned long>(getuid());
}

// Through syscall(2): not every C library declares these for C++ or has them at all.
int OpenPidfd(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}
int SignalPidfd(int pidfd, int signal) {
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

bool Ended(pid_t pid) {
    if (kill(pid, 0) != 0)
        return errno == ESRCH;
    std::string stat;
    if (!ReadProcFile("/proc/" + std::to_string(pid) + "/stat", stat))
        return true;
    std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// A descriptor for the standard streams' numbers would be overwritten when the child puts
// /dev/null there; every descriptor the child needs is therefore moved above them.
int AboveStandardStreams(int fd) {
    if (fd < 0 || fd > 2)
        return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

bool IsRunnableFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The file to run, by the search rules: a bare name (no "/") is looked for in the current
// directory, then in each directory of PATH in order; any other path is taken as it is. Only
// an executable regular file counts as found, as the exec family searches. (On Windows a name
// without a dot in its last component is also tried with ".com", ".exe", ".bat" and ".cmd";
// POSIX programs carry no such suffix, so that trial is Windows only.)
bool Locate(const std::string& path, std::string& located) {
    if (path.empty())
        return false;
    if (path.find('/') != std::string::npos) {
        located = path;
        return true;
    }
    if (IsRunnableFile("./" + path)) {
        located = "./" + path;
        return true;
    }
    // Some web servers give a CGI program no PATH at all; the system's default search path
    // is then what the exec family would search, and a bare "mpv" still finds the player.
    std::string folders;
    if (const char* searchPath = std::getenv("PATH")) {
        folders = searchPath;
    } else {
        std::size_t size = confstr(_CS_PATH, nullptr, 0);
        if (size > 1) {
            folders.resize(size);
            confstr(_CS_PATH, &folders[0], size);
            folders.resize(size - 1);
        }
    }
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        // An empty entry names the current directory, which was looked at first.
        if (end > start) {
            std::string candidate = folders.substr(start, end - start) + "/" + path;
            if (IsRunnableFile(candidate)) {
                located = candidate;
                return true;
            }
        }
        start = end + 1;
    }
    return false;
}

// Reads a pipe to its end; true when a failure report (an errno value) came through it.
bool ReadReport(int fd, int& error) {
    unsigned char report[sizeof error];
    std::size_t got = 0;
    for (;;) {
        unsigned char buffer[64];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n && got < sizeof report; ++i) report[got++] = buffer[i];
    }
    if (got == sizeof report)
        std::memcpy(&error, report, sizeof error);
    return got > 0;
}

[[noreturn]] void ReportAndExit(int reportFd, int error) {
    while (write(reportFd, &error, sizeof error) < 0 && errno == EINTR) {
    }
    _exit(127);
}

// Runs in the detached grandchild: the player gets a clean signal state, /dev/null for its
// standard streams and no other descriptor of ours, then replaces this process. Only
// async-signal-safe calls from here on.
[[noreturn]] void ExecPlayer(const char* file, char* const* argv, int devNull, int reportFd,
                             long openMax) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Ignored signals stay ignored across exec: a web server that ignores SIGPIPE or SIGTERM
    // would otherwise pass that on to the player.
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) sigaction(s, &byDefault, nullptr);

    for (int target = 0; target <= 2; ++target) {
        if (dup2(devNull, target) < 0)
            ReportAndExit(reportFd, errno);
    }
    // Everything above 2 goes but the report pipe, which closes itself on a successful exec.
    // (close_range needs Linux 5.9; before that, one close per possible descriptor.)
    const unsigned report = static_cast<unsigned>(reportFd);
    if ((report > 3 && close_range(3, report - 1, 0) != 0) ||
        close_range(report + 1, ~0U, 0) != 0) {
        for (long fd = 3; fd < openMax; ++fd) {
            if (fd != reportFd)
                close(static_cast<int>(fd));
        }
    }
    execv(file, argv);
    ReportAndExit(reportFd, errno);
}

}  // namespace

PlayerHandle FindPlayer() {
    std::string name = HostFromText(g_work.playerClass);
    if (name.empty())
        return kNoPlayer;
    DirStream proc(opendir("/proc"));
    if (!proc.Get())
        return kNoPlayer;
    const pid_t self = getpid();
    while (struct dirent* d = readdir(proc.Get())) {
        char* end = nullptr;
        long pid = std::strtol(d->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == self)
            continue;
        std::string dir = std::string("/proc/") + d->d_name;
        // The name first: it rules out nearly every process at the lowest cost.
        if (RunsUnderName(dir, name) && IsLiveProcessOfOurUser(dir))
            return static_cast<PlayerHandle>(pid);
    }
    return kNoPlayer;
}

int ClosePlayer(PlayerHandle player) {
    if (player == kNoPlayer || player > static_cast<PlayerHandle>(INT_MAX))
        return 0;
    const pid_t pid = static_cast<pid_t>(player);
    const int kWaitMilliseconds = 3000;
    // A pidfd names this very process, so neither the signal nor the wait can reach another
    // one that took over the number; without pidfds (older kernels) the number is polled.
    Descriptor pidfd(OpenPidfd(pid));
    if (pidfd.Get() >= 0) {
        if (SignalPidfd(pidfd.Get(), SIGTERM) != 0)
            return 0;
        struct timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            long waited =
                (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
            if (waited >= kWaitMilliseconds)
                return 0;
            struct pollfd ended = {pidfd.Get(), POLLIN, 0};
            int ready = poll(&ended, 1, static_cast<int>(kWaitMilliseconds - waited));
            if (ready > 0)
                return 1;
            if (ready == 0)
                return 0;
            if (errno != EINTR)
                return 0;
        }
    }
    if (kill(pid, SIGTERM) != 0)
        return 0;
    const int kPollMilliseconds = 10;
    for (int waited = 0; waited < kWaitMilliseconds; waited += kPollMilliseconds) {
        if (Ended(pid))
            return 1;
        struct timespec pause = {0, kPollMilliseconds * 1000000L};
        nanosleep(&pause, nullptr);
    }
    return Ended(pid) ? 1 : 0;
}

int StartPlayer(const std::string& playerPath, const std::vector<std::string>& arguments) {
    std::string located;
    if (!Locate(HostFromText(playerPath), located))
        return -1;

    // Everything the children need is made here: after fork only async-signal-safe calls.
    std::vector<std::string> hostArguments;
    for (const std::string& argument : arguments) hostArguments.push_back(HostFromText(argument));
    if (hostArguments.empty())
        hostArguments.push_back(HostFromText(playerPath));
    std::vector<char*> argv;
    for (std::string& argument : hostArguments) argv.push_back(&argument[0]);
    argv.push_back(nullptr);

    Descriptor devNull(AboveStandardStreams(open("/dev/null", O_RDWR | O_CLOEXEC)));
    if (devNull.Get() < 0)
        return -1;
    // Two close-on-exec pipes: the player's process reports a failed exec to the intermediate
    // child, which passes it on to us.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    Descriptor toUsRead(AboveStandardStreams(fds[0])), toUsWrite(AboveStandardStreams(fds[1]));
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    Descriptor fromPlayerRead(AboveStandardStreams(fds[0]));
    Descriptor fromPlayerWrite(AboveStandardStreams(fds[1]));
    if (toUsRead.Get() < 0 || toUsWrite.Get() < 0 || fromPlayerRead.Get() < 0 ||
        fromPlayerWrite.Get() < 0)
        return -1;
    long openMax = sysconf(_SC_OPEN_MAX);
    if (openMax < 0 || openMax > 65536)
        openMax = 65536;

    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // The intermediate child: a new session, the player's process in it, and gone as soon
        // as the player's exec has succeeded or failed. The player is then nobody's child here
        // and never our zombie; a failed one is reaped before we hear of the failure, so it
        // leaves nothing behind even where the system's first process reaps no orphans.
        if (setsid() < 0)
            ReportAndExit(toUsWrite.Get(), errno);
        pid_t player = fork();
        if (player < 0)
            ReportAndExit(toUsWrite.Get(), errno);
        if (player == 0)
            ExecPlayer(located.c_str(), argv.data(), devNull.Get(), fromPlayerWrite.Get(), openMax);
        close(fromPlayerWrite.Get());
        int error = 0;
        if (ReadReport(fromPlayerRead.Get(), error)) {
            while (waitpid(player, nullptr, 0) < 0 && errno == EINTR) {
            }
            ReportAndExit(toUsWrite.Get(), error);
        }
        _exit(0);
    }
    toUsWrite.Reset();
    fromPlayerRead.Reset();
    fromPlayerWrite.Reset();
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    return ReadReport(toUsRead.Get(), error) ? -1 : 0;
}
