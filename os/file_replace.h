// Atomic replacement of a small file, and the exclusive lock that keeps concurrent writers of
// that file apart.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

// Writes `contents` to a temporary file beside `path`, flushes it to disk, then replaces `path`
// with it in one step, so a reader sees either the old file or the new one, whole; the
// replacement itself reaches the disk before the return too (POSIX: the folder is synced after
// the rename; Windows: the move is written through), so a power cut just after a change cannot
// bring the old file back. Returns 0 on success; -1 on any failure, with the old file left as
// it was and the temporary file removed. (A folder that cannot be synced once the file is in
// place does not make it a failure: the change is made.)
int ReplaceFileContents(const std::string& path, const std::string& contents);

// Opens the file at `path` for reading in binary, as a reader of a file that
// ReplaceFileContents may be replacing at that moment must: on Windows, where an open that meets
// the replacement is refused for a moment as busy (and would read as "no file"), the open is
// tried again for a bounded time, and the reader lets a replacement through while it reads. A
// file that is not there gives null at once. Returns null when the file cannot be opened.
std::FILE* OpenReplacedFile(const char* path);

// Owns a file that OpenReplacedFile opened, and closes it.
struct ReplacedFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using ReplacedFile = std::unique_ptr<std::FILE, ReplacedFileCloser>;

// An exclusive lock on a lock file; held from Acquire until destruction or process end.
class FileLock {
public:
    enum Result {
        kLocked = 0,       // the lock is held
        kTimedOut = 1,     // another process held it past the wait
        kUnavailable = 2,  // the lock file cannot be created or locked at all
    };

    FileLock();
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Creates `lockPath` if needed and waits at most `waitMilliseconds` for the lock.
    Result Acquire(const std::string& lockPath, int waitMilliseconds);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
