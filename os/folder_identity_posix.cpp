/*
 * Takes a folder's identity from stat, which follows links, so a link yields its target's numbers.
 */
#include <sys/stat.h>

#include "os/codepage.h"
#include "os/folder_identity.h"

int GetFolderIdentity(const std::string& path, FolderIdentity& identity) {
    // c_str() would end at a NUL, and stat would then judge a shorter path.
    if (path.empty() || path.find('\0') != std::string::npos)
        return -1;
    struct stat st;
    if (stat(HostFromText(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return -1;
    identity.volume = static_cast<std::uint64_t>(st.st_dev);
    identity.index = static_cast<std::uint64_t>(st.st_ino);
    return 0;
}
