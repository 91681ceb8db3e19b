/*
 * Reads a bounded part of a regular file in two steps. ReadRegularFile converts the name and opens
 * it without waiting, and ReadOpenedRegularFile judges and reads the descriptor, so the checks
 * apply to the very file that is read. A failed open needs no check of its own, as a negative
 * descriptor is refused there.
 */
#include "os/file_read_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/codepage.h"
#include "os/file_read.h"
#include "os/handles_posix.h"

int ReadOpenedRegularFile(int descriptor, std::size_t limit, std::size_t want,
                          std::string& contents, FileFacts& facts) {
    contents.clear();
    struct stat info;
    if (descriptor < 0 || fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > limit)
        return -1;
    facts.size = static_cast<unsigned long long>(info.st_size);
    // Nanoseconds since the epoch plus the inode shifted up: 2 s and 5 ns with inode 3 give
    // 2000000005 + 3 * 2^40. The inode tells apart two files with equal times; the unsigned sum
    // may wrap harmlessly, being only compared.
    facts.stamp = static_cast<unsigned long long>(info.st_mtim.tv_sec) * 1000000000ULL +
                  static_cast<unsigned long long>(info.st_mtim.tv_nsec) +
                  (static_cast<unsigned long long>(info.st_ino) << 40);
    const std::size_t size = static_cast<std::size_t>(info.st_size);
    // For a file of 8 bytes, a `want` of 3 reads 3 bytes, while facts.size stays 8.
    contents.resize(want < size ? want : size);
    std::size_t got = 0;
    // One read may return less than asked, so it goes on from `got` until the buffer is full or
    // the file ends.
    while (got < contents.size()) {
        const ssize_t n = read(descriptor, &contents[got], contents.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            contents.clear();
            return -1;
        }
        if (n == 0)
            break;  // shorter than it was a moment ago
        got += static_cast<std::size_t>(n);
    }
    contents.resize(got);
    return 0;
}

int ReadRegularFile(const std::string& path, std::size_t limit, std::size_t want,
                    std::string& contents, FileFacts& facts) {
    contents.clear();
    const std::string host = HostFromText(path);
    if (host.empty() || host.find('\0') != std::string::npos)
        return -1;
    // Without O_NONBLOCK the open of a FIFO would wait for a writer that may never come.
    Descriptor file(open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    return ReadOpenedRegularFile(file.Get(), limit, want, contents, facts);
}
