// Full-path resolution.
#pragma once

#include <cstddef>
#include <string>

// The longest full path, in bytes of code page 932 text, that the platform's file functions
// take; longer paths are refused, never cut.
#ifdef _WIN32
constexpr std::size_t kMaxPathBytes = 259;
#else
constexpr std::size_t kMaxPathBytes = 4095;
#endif

// Makes `path` absolute against the current directory and removes "." and ".." components
// lexically (".." of the root stays at the root), into `fullPath`. Links are not followed and
// nothing needs to exist. On POSIX, runs of "/" count as one and the result has no "/" at its
// end (but the root "/" itself). Returns 0 on success, -1 when the path is empty or holds a NUL
// byte, when the current directory cannot be had (or its name does not convert exactly into
// code page 932), or when the result does not fit kMaxPathBytes; `fullPath` is then unchanged.
int GetFullPath(const std::string& path, std::string& fullPath);

// The path of the existing file or folder `path` as the file system resolves it: absolute and
// without "." or ".." components. On POSIX every symbolic link is resolved too (realpath(3)), so
// a ".." after a link leads where the kernel takes it, not where the text does. On Windows this
// is the full path (GetFullPath): the file functions themselves remove "." and ".." by text
// before they look at the disk. Returns 0, or -1 when nothing exists there, when the resolved
// name does not convert exactly into code page 932 (a "?" would name another path) or does not
// fit kMaxPathBytes; `resolved` is then unchanged.
int GetResolvedPath(const std::string& path, std::string& resolved);
