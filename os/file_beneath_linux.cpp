#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

#include "os/codepage.h"
#include "os/file_beneath.h"
#include "os/file_read_posix.h"
#include "os/full_path.h"
#include "os/handles_posix.h"

namespace {

const int kFileFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// How often a lookup that met a rename elsewhere is tried again.
const int kBusyLookupTries = 64;

// Opens `relative` (no leading "/", no "." or ".." component) from the folder `root` one
// component at a time, following no link: the kernel's RESOLVE_BENEATH where it has none.
int OpenWithoutLinks(int root, const std::string& relative) {
    Descriptor folder(fcntl(root, F_DUPFD_CLOEXEC, 0));
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = relative.find('/', start);
        const std::string name = relative.substr(start, slash - start);
        if (slash == std::string::npos)
            return openat(folder.Get(), name.c_str(), kFileFlags | O_NOFOLLOW);
        const int next =
            openat(folder.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return -1;
        folder.Reset(next);
        start = slash + 1;
    }
}

// Whether the file open on `descriptor` lies below `root` (a resolved path), as /proc names
// what is open there; false where it cannot be told.
bool OpenedBelow(int descriptor, const std::string& root) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    std::string target(4096, '\0');
    const ssize_t length = readlink(link, &target[0], target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
        return false;
    target.resize(static_cast<std::size_t>(length));
    const std::string prefix = root == "/" ? root : root + "/";
    return target.size() > prefix.size() && target.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

int ReadRegularFileBeneath(const std::string& folder, const std::string& path, std::size_t limit,
                           std::size_t want, std::string& contents, FileFacts& facts) {
    contents.clear();
    if (folder.find('\0') != std::string::npos || path.find('\0') != std::string::npos)
        return -1;
    const std::string host = HostFromText(path);
    std::string root;
    if (host.empty() || host[0] != '/' || !ResolveHostPath(HostFromText(folder), root))
        return -1;
    // The folder part resolved, as FolderScope judges it; only the file's own name is left for
    // the open to follow, and the open itself keeps to the root whatever lies there by then.
    const std::size_t slash = host.rfind('/');
    const std::string name = host.substr(slash + 1);
    std::string parent;
    if (name.empty() || name == "." || name == ".." ||
        !ResolveHostPath(slash == 0 ? std::string("/") : host.substr(0, slash), parent))
        return -1;
    std::string relative;
    if (parent == root) {
        relative = name;
    } else {
        const std::string prefix = root == "/" ? root : root + "/";
        if (parent.compare(0, prefix.size(), prefix) != 0)
            return -1;
        relative = parent.substr(prefix.size()) + "/" + name;
    }
    Descriptor base(open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!base.Valid())
        return -1;
    open_how how = {};
    how.flags = kFileFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // The kernel answers EAGAIN where a rename or a mount anywhere on the system raced a lookup
    // through "..", as the settings saves of other requests do all the time: that lookup is
    // tried again, a bounded number of times.
    Descriptor file;
    for (int tries = 0; tries < kBusyLookupTries; ++tries) {
        file.Reset(
            static_cast<int>(syscall(SYS_openat2, base.Get(), relative.c_str(), &how, sizeof how)));
        if (file.Valid() || errno != EAGAIN)
            break;
    }
    if (!file.Valid() && (errno == ENOSYS || errno == EPERM)) {
        file.Reset(OpenWithoutLinks(base.Get(), relative));
    } else if (!file.Valid() && errno == EXDEV) {
        // An absolute link, which RESOLVE_BENEATH never follows, even to a file inside (a
        // library linked together with "ln -s /home/..."): opened as any open follows it, and
        // what was opened judged by where it lies.
        file.Reset(open(host.c_str(), kFileFlags));
        if (file.Valid() && !OpenedBelow(file.Get(), root))
            return -1;
    }
    return ReadOpenedRegularFile(file.Get(), limit, want, contents, facts);
}
