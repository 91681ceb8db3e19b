// Confinement to one folder: whether a path lies inside it once ".", ".." and links are
// resolved.
#pragma once

#include <memory>
#include <string>

// A folder resolved once, then asked about many paths. Paths are code page 932 texts, converted
// to the host's encoding at this boundary as every file function of the program converts them,
// so the path judged is the path that the file functions (and a started player) will be given.
// A relative path is taken against the process's current directory.
//
// POSIX: the folder and each path are resolved by realpath(3). Windows: each is made absolute
// (GetFullPathNameW, which removes "." and ".." as the file functions do) and then named by the
// final path of a handle opened on it (CreateFileW with FILE_FLAG_BACKUP_SEMANTICS), which
// follows links and junctions; the final paths are compared without regard to case.
class FolderScope {
public:
    FolderScope();
    ~FolderScope();
    FolderScope(const FolderScope&) = delete;
    FolderScope& operator=(const FolderScope&) = delete;

    // Resolves `folder` and holds it. Returns 0, or -1 when it is empty, holds a NUL byte, does
    // not exist, is no folder or cannot be listed; the scope then holds nothing, and Contains
    // answers false for every path.
    int Open(const std::string& folder);

    // Whether `path` lies inside the folder: the folder itself or anything below it, reached
    // through whatever links. A path that does not exist is judged by its nearest existing
    // folder, found by taking plain names off its end; a path whose missing part holds ".."
    // is judged outside, since a ".." after a name that does not exist means nothing to the
    // file system but may be taken off lexically by whoever uses the path. An empty path, a
    // NUL byte, or a path that cannot be resolved for another reason (no permission, a loop of
    // links) is outside as well.
    bool Contains(const std::string& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
