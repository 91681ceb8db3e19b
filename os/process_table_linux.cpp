#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "os/ascii.h"
#include "os/handles_posix.h"
#include "os/process_table.h"

namespace {

// Reads a small /proc file whole into `contents` (they are produced in one read); `path` is
// relative to the /proc descriptor `procFd`, or absolute. At most a little more than 64 KiB.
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

// The decimal number in [p, last) after any blanks, tabs or line ends, as the /proc files
// write their numbers (std::from_chars: no locale, no sign); `*end` is set past its last
// digit, or to `p` when no digit follows. A number too large saturates.
unsigned long ReadDecimal(const char* p, const char* last, const char** end) {
    const char* digits = p;
    while (digits != last && (*digits == ' ' || *digits == '\t' || *digits == '\n')) ++digits;
    unsigned long value = 0;
    const std::from_chars_result read = std::from_chars(digits, last, value);
    if (read.ptr == digits) {
        *end = p;
        return 0;
    }
    *end = read.ptr;
    return read.ec == std::errc::result_out_of_range ? static_cast<unsigned long>(-1) : value;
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
    const char* number = stat.data() + field + 1;
    flags = ReadDecimal(number, stat.data() + stat.size(), &end);
    return end != number;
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
    const char* p = children.data();
    for (;;) {
        const char* end;
        const unsigned long pid = ReadDecimal(p, children.data() + children.size(), &end);
        if (end == p)
            break;
        pids.push_back(static_cast<long>(pid));
        p = end;
    }
    std::sort(pids.begin(), pids.end());
    return pids;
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

}  // namespace

ProcessRecord::ProcessRecord(int tableFd, std::string_view id)
    : m_tableFd(tableFd), m_idLength(id.size()) {
    std::memcpy(m_path, id.data(), id.size());
    m_path[id.size()] = '\0';
    ParseDecimal(id, m_id);
}

const char* ProcessRecord::Dir() {
    m_path[m_idLength] = '\0';
    return m_path;
}

const char* ProcessRecord::Leaf(const char* leaf) {
    m_path[m_idLength] = '/';
    std::strcpy(m_path + m_idLength + 1, leaf);
    return m_path;
}

bool ProcessRecord::EntryOwnedBy(long user) {
    struct stat st;
    return fstatat(m_tableFd, Dir(), &st, 0) == 0 && static_cast<long>(st.st_uid) == user;
}

ProcessRecord::Executable ProcessRecord::ReadExecutable(std::string_view& path) {
    static_assert(sizeof m_short >= PATH_MAX, "a program's path fits m_short");
    const ssize_t n = readlinkat(m_tableFd, Leaf("exe"), m_short, sizeof m_short - 1);
    if (n <= 0) {
        if (n < 0 && errno == ENOENT)
            return Executable::kNone;
        if (n < 0 && errno == EACCES)
            return Executable::kDenied;
        return Executable::kUnreadable;
    }
    std::size_t length = static_cast<std::size_t>(n);
    static const char kDeleted[] = " (deleted)";
    const std::size_t kDeletedLength = sizeof kDeleted - 1;
    if (length > kDeletedLength &&
        std::memcmp(m_short + length - kDeletedLength, kDeleted, kDeletedLength) == 0)
        length -= kDeletedLength;
    path = std::string_view(m_short, length);
    return Executable::kRead;
}

bool ProcessRecord::ReadName(std::string_view& name) {
    // A comm is at most 16 bytes with its line end, produced in one read.
    const char* text = m_short;
    std::size_t length;
    {
        Descriptor fd(openat(m_tableFd, Leaf("comm"), O_RDONLY | O_CLOEXEC));
        if (fd.Get() < 0)
            return false;
        ssize_t got;
        do {
            got = read(fd.Get(), m_short, sizeof m_short);
        } while (got < 0 && errno == EINTR);
        if (got < 0)
            return false;
        length = static_cast<std::size_t>(got);
    }
    if (length == sizeof m_short) {
        // Longer than any process's comm today: read again, whole.
        if (!ReadProcFile(m_tableFd, Leaf("comm"), m_text))
            return false;
        text = m_text.data();
        length = m_text.size();
    }
    if (length > 0 && text[length - 1] == '\n')
        --length;
    name = std::string_view(text, length);
    return true;
}

bool ProcessRecord::ReadCommandLine(std::string_view& words) {
    if (!ReadProcFile(m_tableFd, Leaf("cmdline"), m_text))
        return false;
    words = m_text;
    return true;
}

bool ProcessRecord::IsLiveOf(long user) {
    if (!ReadProcFile(m_tableFd, Leaf("stat"), m_text))
        return false;
    const std::size_t stateAt = StatStateAt(m_text);
    if (stateAt == std::string::npos)
        return false;
    const char state = m_text[stateAt];
    if (state == 'Z' || state == 'X' || state == 'x')
        return false;
    unsigned long flags = 0;
    if (!StatFlags(m_text, flags) || (flags & kKernelThreadFlag))
        return false;

    if (!ReadProcFile(m_tableFd, Leaf("status"), m_text))
        return false;
    std::size_t uid = m_text.find("\nUid:");
    if (uid == std::string::npos)
        return false;
    const char* end;
    const char* number = m_text.data() + uid + 5;
    unsigned long realUid = ReadDecimal(number, m_text.data() + m_text.size(), &end);
    return end != number && realUid == static_cast<unsigned long>(user);
}

long CurrentUser() {
    return static_cast<long>(getuid());
}

long FindProcess(const std::function<bool(ProcessRecord&)>& visit) {
    Descriptor proc(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (proc.Get() < 0)
        return 0;
    const pid_t self = getpid();
    const std::vector<long> kernelThreads = KernelThreads(proc.Get());
    // The directory is read with getdents64 into a buffer of our own: a directory stream would
    // cost a stat and an allocation, and this runs on every page.
    alignas(struct dirent64) char buffer[8192];
    for (;;) {
        ssize_t got = getdents64(proc.Get(), buffer, sizeof buffer);
        if (got <= 0)
            return 0;
        for (ssize_t at = 0; at < got;) {
            const struct dirent64* d = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += d->d_reclen;
            // Process directories are named by their decimal pid, which fits a pid_t.
            long pid = 0;
            const std::size_t length = std::strlen(d->d_name);
            if (length > 10 || !ParseDecimal(std::string_view(d->d_name, length), pid) ||
                pid <= 0 || pid == self ||
                std::binary_search(kernelThreads.begin(), kernelThreads.end(), pid))
                continue;
            ProcessRecord record(proc.Get(), std::string_view(d->d_name, length));
            if (visit(record))
                return pid;
        }
    }
}

bool VisitProcess(long id, const std::function<bool(ProcessRecord&)>& visit) {
    if (id <= 0 || id > INT_MAX || static_cast<pid_t>(id) == getpid())
        return false;
    Descriptor proc(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (proc.Get() < 0)
        return false;
    const std::string pid = std::to_string(id);
    ProcessRecord record(proc.Get(), pid);
    return visit(record);
}

int SignalAndAwaitEnd(long id, int signal, int waitMilliseconds) {
    if (id <= 0 || id > INT_MAX)
        return -1;
    const pid_t pid = static_cast<pid_t>(id);
    Descriptor pidfd(OpenPidfd(pid));
    if (pidfd.Get() >= 0) {
        if (SignalPidfd(pidfd.Get(), signal) != 0)
            return -1;
        struct timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            long waited =
                (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
            if (waited >= waitMilliseconds)
                return -1;
            struct pollfd ended = {pidfd.Get(), POLLIN, 0};
            int ready = poll(&ended, 1, static_cast<int>(waitMilliseconds - waited));
            if (ready > 0)
                return 0;
            if (ready == 0)
                return -1;
            if (errno != EINTR)
                return -1;
        }
    }
    if (kill(pid, signal) != 0)
        return -1;
    const int kPollMilliseconds = 10;
    for (int waited = 0; waited < waitMilliseconds; waited += kPollMilliseconds) {
        if (Ended(pid))
            return 0;
        struct timespec pause = {0, kPollMilliseconds * 1000000L};
        nanosleep(&pause, nullptr);
    }
    return Ended(pid) ? 0 : -1;
}
