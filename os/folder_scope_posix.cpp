#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "os/codepage.h"
#include "os/folder_scope.h"
#include "os/full_path.h"

namespace {

// The resolved host path of `host`, or false with errno set.
// Takes the last component off `host`, which ends in none of "/" unless it is "/". Returns
// false when there is none to take, or when it is "..".
bool TakeLastName(std::string& host) {
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    const std::size_t slash = host.rfind('/');
    const std::string last = slash == std::string::npos ? host : host.substr(slash + 1);
    if (last.empty() || last == "..")
        return false;
    if (slash == std::string::npos)
        host = ".";
    else
        host.erase(slash == 0 ? 1 : slash);
    return true;
}

}  // namespace

struct FolderScope::Impl {
    bool open = false;
    std::string root;  // the resolved host path
};

FolderScope::FolderScope() : m_impl(new Impl) {}

FolderScope::~FolderScope() = default;

int FolderScope::Open(const std::string& folder) {
    m_impl->open = false;
    m_impl->root.clear();
    if (folder.empty() || folder.find('\0') != std::string::npos)
        return -1;
    std::string resolved;
    if (!ResolveHostPath(HostFromText(folder), resolved))
        return -1;
    struct stat st;
    if (stat(resolved.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        access(resolved.c_str(), R_OK | X_OK) != 0)
        return -1;
    m_impl->root = std::move(resolved);
    m_impl->open = true;
    return 0;
}

bool FolderScope::Contains(const std::string& path) const {
    if (!m_impl->open || path.empty() || path.find('\0') != std::string::npos)
        return false;
    std::string probe = HostFromText(path);
    std::string resolved;
    while (!ResolveHostPath(probe, resolved)) {
        if (errno != ENOENT && errno != ENOTDIR)
            return false;
        if (!TakeLastName(probe))
            return false;
    }
    const std::string& root = m_impl->root;
    if (resolved.compare(0, root.size(), root) != 0)
        return false;
    return resolved.size() == root.size() || root == "/" || resolved[root.size()] == '/';
}
