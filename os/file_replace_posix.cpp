#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "os/file_replace.h"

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
    // Closes now and reports whether the close succeeded (a delayed write error shows here).
    bool Close() {
        int fd = m_fd;
        m_fd = -1;
        return fd < 0 || close(fd) == 0;
    }

private:
    int m_fd;
};

bool WriteAll(int fd, const std::string& contents) {
    const char* p = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int ReplaceFileContents(const std::string& path, const std::string& contents) {
    // One temporary name per target: writers of the same file are kept apart by FileLock.
    const std::string temporary = path + ".tmp";
    // A new file gets the old one's permissions, or the usual ones for a new file.
    mode_t mode = 0666;
    struct stat old;
    if (stat(path.c_str(), &old) == 0)
        mode = old.st_mode & 07777;
    Descriptor fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (fd.Get() < 0)
        return 1;
    bool ok = WriteAll(fd.Get(), contents) && fsync(fd.Get()) == 0;
    ok = fd.Close() && ok;
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return 1;
    }
    return 0;
}

struct FileLock::Impl {
    Descriptor fd;
};

FileLock::FileLock() : m_impl(new Impl) {}

FileLock::~FileLock() = default;

FileLock::Result FileLock::Acquire(const std::string& lockPath, int waitMilliseconds) {
    m_impl->fd.Reset(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (m_impl->fd.Get() < 0)
        return kUnavailable;
    // Polled rather than blocking so the wait stays bounded whatever the holder does.
    const int kPollMilliseconds = 5;
    for (int waited = 0;; waited += kPollMilliseconds) {
        if (flock(m_impl->fd.Get(), LOCK_EX | LOCK_NB) == 0)
            return kLocked;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            m_impl->fd.Reset();
            return kUnavailable;
        }
        if (waited >= waitMilliseconds) {
            m_impl->fd.Reset();
            return kTimedOut;
        }
        struct timespec pause = {0, kPollMilliseconds * 1000000L};
        nanosleep(&pause, nullptr);
    }
}
