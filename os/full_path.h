// Full-path resolution.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The longest full path, in bytes of code page 932 text, that the platform's file functions
// take; longer paths are refused, never cut.
#ifdef _WIN32
constexpr std::size_t kMaxPathBytes = 259;
#else
constexpr std::size_t kMaxPathBytes = 4095;
#endif

// The bytes that end a folder part of a path: "\\", "/" and a drive's ":" on Windows, "/" on
// POSIX. On Windows a trail byte 0x5C of code page 932 looks like one; a caller that must not
// take it for a separator walks the text by characters (IsCp932LeadByte).
#ifdef _WIN32
constexpr const char* kSeparatorBytes = "\\/:";
#else
constexpr const char* kSeparatorBytes = "/";
#endif

// Appends the platform's folder separator to `path` unless it is empty or already ends in a
// separator ("\\" or a drive's ":" on Windows, "/" on POSIX). The test is on the last
// character, so a code page 932 trail byte 0x5C is not taken for a backslash. Returns `path`.
std::string& AppendSeparator(std::string& path);

// The two separator rules, both built on every platform; AppendSeparator applies the one of
// the build. Windows: "\\" unless empty or the last code page 932 character is "\\" or ":".
// POSIX: "/" unless empty or the last byte is "/".
std::string& AppendSeparatorWindows(std::string& path);
std::string& AppendSeparatorPosix(std::string& path);

// Where the last component of `path` starts: after its last separator (on Windows also a
// drive's colon; walked by characters, so a trail byte 0x5C is none), 0 when it has none.
std::size_t FileNameStart(const std::string& path);

// Whether `path` is absolute by its text: "/..." on POSIX; on Windows a drive's "X:\\" (or
// "X:/") or a network path "\\\\...".
bool IsAbsolutePath(std::string_view path);

// Whether `relative` is a path of plain names, each appended to `names`: names parted by single
// separators ("\\" or "/" on Windows, walked by characters so a trail byte 0x5C is none; "/"
// on POSIX), none of them empty, "." or "..", and on Windows no ":" anywhere (a drive or a
// stream). False for anything else, with `names` holding the names before the fault.
bool SplitPlainNames(const std::string& relative, std::vector<std::string>& names);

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

#ifndef _WIN32
// The host path (the file system's own bytes) `host` with every symbolic link, "." and ".."
// resolved (realpath(3)) into `resolved`; false, and `resolved` unchanged, when nothing is
// there or a folder on the way cannot be searched.
bool ResolveHostPath(const std::string& host, std::string& resolved);
#endif
