// The POSIX handles of the platform layer, each owned by a UniqueHandle (os/unique_handle.h).
// Private to the *_posix.cpp and *_linux.cpp files: it includes the platform's headers.
#pragma once

#include <dirent.h>
#include <unistd.h>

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
