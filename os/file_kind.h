// What a path names: a file, a folder, something else, or nothing.
#pragma once

#include <string>

enum class FileKind {
    kMissing,  // nothing there, or it cannot be looked at (a NUL byte, no permission, a loop)
    kFile,     // a regular file
    kFolder,
    kOther,  // a device, a pipe or a socket (on Windows also a device name such as "CON")
};

// What the code page 932 path `path` names, links followed as opening it would follow them.
// A relative path is taken against the current directory.
FileKind GetFileKind(const std::string& path);
