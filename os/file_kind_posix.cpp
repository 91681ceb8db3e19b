/*
 * Converts the path, lets stat follow any links, and sorts the result by mode; a failed stat,
 * dangling links included, means missing.
 */
#include <sys/stat.h>

#include "os/codepage.h"
#include "os/file_kind.h"

FileKind GetFileKind(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos)
        return FileKind::kMissing;
    struct stat st;
    if (stat(HostFromText(path).c_str(), &st) != 0)
        return FileKind::kMissing;
    if (S_ISREG(st.st_mode))
        return FileKind::kFile;
    return S_ISDIR(st.st_mode) ? FileKind::kFolder : FileKind::kOther;
}
