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

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os/ascii.h"
#include "os/codepage.h"
#include "os/unique_handle.h"
#include "player/player.h"
#include "player/player_environment.h"

namespace {

struct DescriptorCloser {
    static int None() { return -1; }
    static bool Close(int fd) { return close(fd) == 0; }
};
using Descriptor = UniqueHandle<int, DescriptorCloser>;

// Reads a small /proc file whole (they are produced in one read); `path` is relative to the
// /proc descriptor `procFd`, or absolute.
bool ReadProcFile(int procFd, const char* path, std::string& contents) {
    Descriptor fd(openat(procFd, path, O_RDONLY | O_CLOEXEC));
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

// Equal but for the case of ASCII letters; the other bytes of the UTF-8 texts exactly.
bool EqualCaseBlind(const char* a, const char* b, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (FoldAscii(static_cast<unsigned char>(a[i])) !=
            FoldAscii(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool SameName(const char* a, std::size_t aLength, const std::string& b) {
    return aLength == b.size() && EqualCaseBlind(a, b.data(), aLength);
}

// Whether the file name (the part after the last "/") of [path, path + length) is `name`.
bool BaseNameIs(const char* path, std::size_t length, const std::string& name) {
    std::size_t start = length;
    while (start > 0 && path[start - 1] != '/') --start;
    return SameName(path + start, length - start, name);
}

// The kernel keeps at most this many bytes of a process's name (comm); a longer name is cut.
const std::size_t kCommBytes = 15;

// "PID/leaf" for a path relative to /proc; `pid` is the decimal text of the directory's name.
class ProcPath {
public:
    ProcPath(const char* pid, std::size_t length) : m_length(length) {
        std::memcpy(m_path, pid, length);
        m_path[length] = '\0';
    }
    const char* Dir() {
        m_path[m_length] = '\0';
        return m_path;
    }
    const char* Leaf(const char* leaf) {
        m_path[m_length] = '/';
        std::strcpy(m_path + m_length + 1, leaf);
        return m_path;
    }

private:
    // A pid has at most 10 digits; the longest leaf is "cmdline".
    char m_path[32];
    std::size_t m_length;
};

// Whether the process at `proc` (under `procFd`) runs under the name `name` (UTF-8). The
// processes that cannot count are told apart at the lowest cost first: a process without a
// program (a kernel thread, a zombie, one that has just ended) by its missing executable link,
// one of another user by the owner of its /proc directory.
bool RunsUnderName(int procFd, ProcPath& proc, const std::string& name, uid_t user) {
    // Root may inspect nearly every process and owns most of them; any other user owns few, and
    // one look at the directory's owner is the cheapest call there is.
    if (user != 0) {
        struct stat st;
        if (fstatat(procFd, proc.Dir(), &st, 0) != 0 || st.st_uid != user)
            return false;
    }
    // The executable's own file name: a program started from a link or a copy counts by that.
    char target[PATH_MAX];
    ssize_t n = readlinkat(procFd, proc.Leaf("exe"), target, sizeof target - 1);
    if (n > 0) {
        std::size_t length = static_cast<std::size_t>(n);
        // A program file replaced while it runs (an upgrade) is shown with this mark.
        static const char kDeleted[] = " (deleted)";
        const std::size_t kDeletedLength = sizeof kDeleted - 1;
        if (length > kDeletedLength &&
            std::memcmp(target + length - kDeletedLength, kDeleted, kDeletedLength) == 0)
            length -= kDeletedLength;
        if (BaseNameIs(target, length, name))
            return true;
    } else if (errno == ENOENT) {
        return false;
    } else if (errno == EACCES && user == 0) {
        // Not ours to inspect: a process of another user (or one that made itself
        // undumpable, whose /proc directory then belongs to root).
        struct stat st;
        if (fstatat(procFd, proc.Dir(), &st, 0) != 0 || st.st_uid != user)
            return false;
    }
    // The name the process was started under (a script's own name, where the executable is its
    // interpreter). A user process's comm is at most 16 bytes with its line end, produced in
    // one read.
    char shortComm[64];
    std::string longComm;
    const char* comm = shortComm;
    std::size_t commLength;
    {
        Descriptor fd(openat(procFd, proc.Leaf("comm"), O_RDONLY | O_CLOEXEC));
        if (fd.Get() < 0)
            return false;
        ssize_t got;
        do {
            got = read(fd.Get(), shortComm, sizeof shortComm);
        } while (got < 0 && errno == EINTR);
        if (got < 0)
            return false;
        commLength = static_cast<std::size_t>(got);
    }
    if (commLength == sizeof shortComm) {
        // Longer than any process's comm today: read again, whole.
        if (!ReadProcFile(procFd, proc.Leaf("comm"), longComm))
            return false;
        comm = longComm.data();
        commLength = longComm.size();
    }
    if (commLength > 0 && comm[commLength - 1] == '\n')
        --commLength;
    if (commLength < kCommBytes)
        return SameName(comm, commLength, name);
    // A comm of the full 15 bytes may be the cut head of a longer name, so equal heads prove
    // nothing by themselves. Such a process counts only when one of its first command-line
    // words (argv[0], or the script path an interpreter got as its first or second argument)
    // has the whole name as its file name.
    if (name.size() < kCommBytes || !EqualCaseBlind(comm, name.data(), kCommBytes))
        return false;
    std::string cmdline;
    if (!ReadProcFile(procFd, proc.Leaf("cmdline"), cmdline))
        return false;
    std::size_t start = 0;
    for (int word = 0; word < 3 && start < cmdline.size(); ++word) {
        std::size_t end = cmdline.find('\0', start);
        if (end == std::string::npos)
            end = cmdline.size();
        if (BaseNameIs(cmdline.data() + start, end - start, name))
            return true;
        start = end + 1;
    }
    return false;
}

// The decimal number at `p` after any blanks, tabs or line ends, as the /proc files write
// their numbers (strtoul would look up the locale's character classes as well); `*end` is set
// past its last digit, or to `p` when no digit follows. A number too large saturates.
unsigned long ReadDecimal(const char* p, const char** end) {
    const char* start = p;
    while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
    const char* digits = p;
    unsigned long value = 0;
    const unsigned long kMax = static_cast<unsigned long>(-1);
    for (; *p >= '0' && *p <= '9'; ++p) {
        const unsigned long digit = static_cast<unsigned long>(*p - '0');
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    *end = p == digits ? start : p;
    return value;
}

// The kernel's flag of a kernel thread in the flags field of /proc/PID/stat.
const unsigned long kKernelThreadFlag = 0x00200000;  // PF_KTHREAD

// Where the state field of a /proc stat line, "pid (comm) state ppid pgrp session tty tpgid
// flags ...", stands: the fields are counted from the name's closing parenthesis, since the
// name may hold anything. npos when the line has none.
std::size_t StatStateAt(const std::string& stat) {
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return std::string::npos;
    return close + 2;
}

// The flags field of a /proc stat line; false when the line has none.
bool StatFlags(const std::string& stat, unsigned long& flags) {
    std::size_t field = StatStateAt(stat);
    if (field == std::string::npos)
        return false;
    for (int i = 0; i < 6 && field != std::string::npos; ++i) field = stat.find(' ', field + 1);
    if (field == std::string::npos)
        return false;
    const char* end;
    flags = ReadDecimal(stat.c_str() + field + 1, &end);
    return end != stat.c_str() + field + 1;
}

// Whether the process is one that counts: alive (not a zombie), no kernel thread, and of this
// process's real user.
bool IsLiveProcessOfOurUser(int procFd, ProcPath& proc, uid_t user) {
    std::string stat;
    if (!ReadProcFile(procFd, proc.Leaf("stat"), stat))
        return false;
    const std::size_t stateAt = StatStateAt(stat);
    if (stateAt == std::string::npos)
        return false;
    const char state = stat[stateAt];
    if (state == 'Z' || state == 'X' || state == 'x')
        return false;
    unsigned long flags = 0;
    if (!StatFlags(stat, flags) || (flags & kKernelThreadFlag))
        return false;

    std::string status;
    if (!ReadProcFile(procFd, proc.Leaf("status"), status))
        return false;
    std::size_t uid = status.find("\nUid:");
    if (uid == std::string::npos)
        return false;
    const char* end;
    unsigned long realUid = ReadDecimal(status.c_str() + uid + 5, &end);
    return end != status.c_str() + uid + 5 && realUid == static_cast<unsigned long>(user);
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
    if (!ReadProcFile(AT_FDCWD, ("/proc/" + std::to_string(pid) + "/stat").c_str(), stat))
        return true;
    const std::size_t stateAt = StatStateAt(stat);
    return stateAt != std::string::npos && stat[stateAt] == 'Z';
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
[[noreturn]] void ExecPlayer(const char* file, char* const* argv, char* const* envp, int devNull,
                             int reportFd, long openMax) {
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
    execve(file, argv, envp);
    ReportAndExit(reportFd, errno);
}

// The kernel threads' pids, sorted: the children of the kernel's thread starter, pid 2, when
// that is a kernel thread (in a pid namespace of its own /proc shows none). One read here spares
// a look at each of them; empty when the list cannot be read.
std::vector<long> KernelThreads(int procFd) {
    std::vector<long> pids;
    std::string stat;
    if (!ReadProcFile(procFd, "2/stat", stat))
        return pids;
    unsigned long flags = 0;
    if (!StatFlags(stat, flags) || !(flags & kKernelThreadFlag))
        return pids;
    std::string children;
    if (!ReadProcFile(procFd, "2/task/2/children", children))
        return pids;
    const char* p = children.c_str();
    for (;;) {
        const char* end;
        const unsigned long pid = ReadDecimal(p, &end);
        if (end == p)
            break;
        pids.push_back(static_cast<long>(pid));
        p = end;
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

}  // namespace

PlayerHandle FindPlayer(const std::string& playerClass) {
    std::string name = HostFromText(playerClass);
    if (name.empty())
        return kNoPlayer;
    Descriptor proc(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (proc.Get() < 0)
        return kNoPlayer;
    const pid_t self = getpid();
    const uid_t user = getuid();
    const std::vector<long> kernelThreads = KernelThreads(proc.Get());
    // The directory is read with getdents64 into a buffer of our own: a directory stream would
    // cost a stat and an allocation, and this runs on every page.
    alignas(struct dirent64) char buffer[8192];
    for (;;) {
        ssize_t got = getdents64(proc.Get(), buffer, sizeof buffer);
        if (got <= 0)
            return kNoPlayer;
        for (ssize_t at = 0; at < got;) {
            const struct dirent64* d = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += d->d_reclen;
            // Process directories are named by their decimal pid, which fits a pid_t.
            long pid = 0;
            std::size_t length = 0;
            for (; d->d_name[length] >= '0' && d->d_name[length] <= '9' && length < 10; ++length)
                pid = pid * 10 + (d->d_name[length] - '0');
            if (length == 0 || d->d_name[length] != '\0' || pid <= 0 || pid == self ||
                std::binary_search(kernelThreads.begin(), kernelThreads.end(), pid))
                continue;
            ProcPath path(d->d_name, length);
            // The name first: it rules out nearly every process at the lowest cost.
            if (RunsUnderName(proc.Get(), path, name, user) &&
                IsLiveProcessOfOurUser(proc.Get(), path, user))
                return static_cast<PlayerHandle>(pid);
        }
    }
}

bool IsPlayerOf(PlayerHandle player, const std::string& playerClass) {
    if (player == kNoPlayer || player > static_cast<PlayerHandle>(INT_MAX) ||
        static_cast<pid_t>(player) == getpid())
        return false;
    const std::string name = HostFromText(playerClass);
    if (name.empty())
        return false;
    Descriptor proc(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (proc.Get() < 0)
        return false;
    const std::string pid = std::to_string(static_cast<long>(player));
    ProcPath path(pid.c_str(), pid.size());
    const uid_t user = getuid();
    // IsLiveProcessOfOurUser rules out the kernel's threads by their flag.
    return RunsUnderName(proc.Get(), path, name, user) &&
           IsLiveProcessOfOurUser(proc.Get(), path, user);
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
    // The session's environment without the request's variables (player/player_environment.h).
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        const std::size_t nameLength =
            equals ? static_cast<std::size_t>(equals - *entry) : std::strlen(*entry);
        if (!IsRequestVariable(std::string_view(*entry, nameLength)))
            envp.push_back(*entry);
    }
    envp.push_back(nullptr);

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
            ExecPlayer(located.c_str(), argv.data(), envp.data(), devNull.Get(),
                       fromPlayerWrite.Get(), openMax);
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

int StartOnlyPlayer(const std::string& playerClass, const std::string& playerPath,
                    const std::vector<std::string>& arguments) {
    // Bounded: each round ends one player or gives up, and players that start themselves anew
    // as fast as they are closed cannot hold the request.
    const int kMostPlayers = 16;
    for (int round = 0;; ++round) {
        const PlayerHandle running = FindPlayer(playerClass);
        if (running == kNoPlayer)
            break;
        if (round == kMostPlayers || ClosePlayer(running) == 0)
            return -1;
    }
    return StartPlayer(playerPath, arguments);
}
