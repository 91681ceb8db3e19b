#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os/handles_posix.h"
#include "os/process_start.h"

namespace {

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

// Reads a pipe to its end; true when a report (an int) came through it.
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

// Runs in the detached grandchild: the program gets a clean signal state, /dev/null for its
// standard streams and no other descriptor of ours, then replaces this process. Only
// async-signal-safe calls from here on.
[[noreturn]] void ExecDetached(const char* file, char* const* argv, char* const* envp, int devNull,
                               int reportFd, long openMax) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Ignored signals stay ignored across exec: a web server that ignores SIGPIPE or SIGTERM
    // would otherwise pass that on to the program.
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

}  // namespace

int LocateProgram(const std::string& path, std::string& located) {
    if (path.empty())
        return -1;
    if (path.find('/') != std::string::npos) {
        located = path;
        return 0;
    }
    if (IsRunnableFile("./" + path)) {
        located = "./" + path;
        return 0;
    }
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
                return 0;
            }
        }
        start = end + 1;
    }
    return -1;
}

int StartDetached(const std::string& file, const std::vector<std::string>& argv, char* const* envp,
                  int& error, long* started) {
    // Everything the children need is made here: after fork only async-signal-safe calls.
    // execve(2) takes its words as char* but never writes to them.
    std::vector<char*> wordPointers;
    for (const std::string& word : argv) wordPointers.push_back(const_cast<char*>(word.c_str()));
    wordPointers.push_back(nullptr);

    error = 0;
    Descriptor devNull(AboveStandardStreams(open("/dev/null", O_RDWR | O_CLOEXEC)));
    if (devNull.Get() < 0) {
        error = errno;
        return -1;
    }
    // Two close-on-exec pipes: the program's process reports a failed exec to the intermediate
    // child, which passes it on to us; a third one carries the program's process id from the
    // intermediate child once the exec has succeeded.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = errno;
        return -1;
    }
    Descriptor toUsRead(AboveStandardStreams(fds[0])), toUsWrite(AboveStandardStreams(fds[1]));
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = errno;
        return -1;
    }
    Descriptor fromChildRead(AboveStandardStreams(fds[0]));
    Descriptor fromChildWrite(AboveStandardStreams(fds[1]));
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = errno;
        return -1;
    }
    Descriptor idRead(AboveStandardStreams(fds[0])), idWrite(AboveStandardStreams(fds[1]));
    if (toUsRead.Get() < 0 || toUsWrite.Get() < 0 || fromChildRead.Get() < 0 ||
        fromChildWrite.Get() < 0 || idRead.Get() < 0 || idWrite.Get() < 0) {
        error = EMFILE;
        return -1;
    }
    long openMax = sysconf(_SC_OPEN_MAX);
    if (openMax < 0 || openMax > 65536)
        openMax = 65536;

    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
        error = errno;
        return -1;
    }
    if (child == 0) {
        // The intermediate child: a new session, the program's process in it, and gone as soon
        // as the program's exec has succeeded or failed. The program is then nobody's child
        // here and never our zombie; a failed one is reaped before we hear of the failure, so
        // it leaves nothing behind even where the system's first process reaps no orphans.
        if (setsid() < 0)
            ReportAndExit(toUsWrite.Get(), errno);
        pid_t grandchild = fork();
        if (grandchild < 0)
            ReportAndExit(toUsWrite.Get(), errno);
        if (grandchild == 0)
            ExecDetached(file.c_str(), wordPointers.data(), envp, devNull.Get(),
                         fromChildWrite.Get(), openMax);
        close(fromChildWrite.Get());
        int failure = 0;
        if (ReadReport(fromChildRead.Get(), failure)) {
            while (waitpid(grandchild, nullptr, 0) < 0 && errno == EINTR) {
            }
            ReportAndExit(toUsWrite.Get(), failure);
        }
        const int id = static_cast<int>(grandchild);
        while (write(idWrite.Get(), &id, sizeof id) < 0 && errno == EINTR) {
        }
        _exit(0);
    }
    toUsWrite.Reset();
    idWrite.Reset();
    fromChildRead.Reset();
    fromChildWrite.Reset();
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    int failure = 0;
    if (!ReadReport(toUsRead.Get(), failure)) {
        int id = 0;
        if (started)
            *started = ReadReport(idRead.Get(), id) ? id : 0;
        return 0;
    }
    // A report too short to carry its number still says the start failed.
    error = failure != 0 ? failure : ECHILD;
    return -1;
}
