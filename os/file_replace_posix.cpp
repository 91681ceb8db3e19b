#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "os/file_replace.h"
#include "os/handles_posix.h"

namespace {

bool WriteContents(int fd, const std::string& contents) {
    return WriteAll(fd, contents.data(), contents.size()) == 0;
}

// Flushes the entries of the folder that holds `path` (a renamed file's new name) to disk.
// False when the folder cannot be opened or synced.
bool SyncFolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : path.substr(0, slash);
    Descriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.Valid() && fsync(fd.Get()) == 0;
}

#ifdef TUNLET_TEST_SEAMS
// Only in a build configured with TUNLET_TEST_SEAMS: the reliability tests turn a safeguard
// off by naming it in TUNLET_TEST_SEAM ("no-lock", "in-place-save") to show that their checks
// see the loss that follows.
bool TestSeamOn(const char* name) {
    const char* seams = getenv("TUNLET_TEST_SEAM");
    return seams != nullptr && strstr(seams, name) != nullptr;
}

// The unsafe save the "in-place-save" seam stands for: the file itself truncated and written
// piece by piece, so a reader can find it empty or half written.
int WriteInPlace(const std::string& path, const std::string& contents) {
    Descriptor fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd.Valid())
        return -1;
    const std::size_t kPiece = 16;
    for (std::size_t at = 0; at < contents.size(); at += kPiece) {
        if (!WriteContents(fd.Get(), contents.substr(at, kPiece)))
            return -1;
    }
    return fd.Close() ? 0 : -1;
}
#else
constexpr bool TestSeamOn(const char*) {
    return false;
}
int WriteInPlace(const std::string&, const std::string&) {
    return -1;
}
#endif

}  // namespace

// rename(2) never leaves the name without a file: an ordinary open is enough.
std::FILE* OpenReplacedFile(const char* path) {
    return std::fopen(path, "rb");
}

int ReplaceFileContents(const std::string& path, const std::string& contents) {
    if (TestSeamOn("in-place-save"))
        return WriteInPlace(path, contents);
    // One temporary name per target: writers of the same file are kept apart by FileLock.
    const std::string temporary = path + ".tmp";
    // A new file gets the old one's permissions, or the usual ones for a new file.
    mode_t mode = 0666;
    struct stat old;
    if (stat(path.c_str(), &old) == 0)
        mode = old.st_mode & 07777;
    Descriptor fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (!fd.Valid())
        return -1;
    bool ok = WriteContents(fd.Get(), contents) && fsync(fd.Get()) == 0;
    ok = fd.Close() && ok;
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return -1;
    }
    // The new name lives in the folder's entries: until they reach the disk, a power cut can
    // bring the old file back. The file is in place by now, and a failure to report it would
    // say "nothing changed" of a change that is made, so a folder that cannot be opened or
    // synced leaves the result as it is (as SQLite ignores a failed folder sync).
    SyncFolderOf(path);
    return 0;
}

struct FileLock::Impl {
    Descriptor fd;
};

FileLock::FileLock() : m_impl(new Impl) {}

FileLock::~FileLock() = default;

FileLock::Result FileLock::Acquire(const std::string& lockPath, int waitMilliseconds) {
    if (TestSeamOn("no-lock"))
        return kLocked;
    m_impl->fd.Reset(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!m_impl->fd.Valid())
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
