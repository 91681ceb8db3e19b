// The POSIX handles of the platform layer, each owned by a UniqueHandle (os/unique_handle.h),
// and the one loop that writes a whole text to a descriptor. Private to the *_posix.cpp and
// *_linux.cpp files: it includes the platform's headers.
#pragma once

#include <dirent.h>
#include <errno.h>
#include <unistd.h>

#include <cstddef>

#include "os/unique_handle.h"

struct DescriptorCloser {
    static int None() { return -1; }
    static bool Close(int fd) { return close(fd) == 0; }
};
// A file descriptor.
using Descriptor = UniqueHandle<int, DescriptorCloser>;

struct DirStreamCloser {
    static DIR* None() { return nullptr; }
    static bool Close(DIR* dir) { return closedir(dir) == 0; }
};
// A directory stream of opendir(3).
using DirStream = UniqueHandle<DIR*, DirStreamCloser>;

// Writes the `length` bytes at `data` to `fd`: a partial write is continued and a write cut
// short by a signal retried. Returns 0, or -1 when the descriptor refuses the bytes (a full
// disk, a reader gone away), which leaves the rest unwritten.
inline int WriteAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return 0;
}
