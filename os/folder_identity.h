// What makes a folder the same folder whatever path leads to it, so that a walk can tell a
// link back into a folder it has walked.
#pragma once

#include <cstdint>
#include <string>

// POSIX: the device and the inode; Windows: the volume's serial number and the file index.
struct FolderIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator<(const FolderIdentity& other) const {
        return volume != other.volume ? volume < other.volume : index < other.index;
    }
    bool operator==(const FolderIdentity& other) const {
        return volume == other.volume && index == other.index;
    }
};

// The identity of the folder that the code page 932 path `path` names, links followed (a link
// to a folder has the identity of the folder). Returns 0, or -1 when nothing is there, it is no
// folder, or it cannot be looked at (no permission, a loop of links, a NUL byte); `identity` is
// then unchanged.
int GetFolderIdentity(const std::string& path, FolderIdentity& identity);
