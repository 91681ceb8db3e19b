#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

#include "os/codepage.h"
#include "os/full_path.h"

namespace {

// The current directory as a code page 932 text. Fails when it cannot be had, or when its name
// does not convert exactly (a "?" put in its place would name another folder).
bool CurrentDirectory(std::string& text) {
    std::vector<char> buffer(256);
    // Grows until the name fits; a current directory longer than this could not be resolved
    // into a full path that fits anyway.
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > 4 * kMaxPathBytes)
            return false;
        buffer.resize(buffer.size() * 2);
    }
    std::string host = buffer.data();
    if (host.empty() || host[0] != '/')
        return false;
    text = TextFromHost(host);
    return HostFromText(text) == host;
}

}  // namespace

int GetFullPath(const std::string& path, std::string& fullPath) {
    if (path.empty() || path.find('\0') != std::string::npos)
        return -1;
    std::string absolute;
    if (path[0] == '/') {
        absolute = path;
    } else {
        if (!CurrentDirectory(absolute))
            return -1;
        absolute += '/';
        absolute += path;
    }

    // One pass over the components; neither "/" nor "." is ever the second byte of a double-
    // byte character, so the bytes can be looked at one by one.
    std::string result;
    std::size_t i = 0;
    while (i < absolute.size()) {
        if (absolute[i] == '/') {
            ++i;
            continue;
        }
        std::size_t end = absolute.find('/', i);
        if (end == std::string::npos)
            end = absolute.size();
        std::size_t length = end - i;
        if (length == 1 && absolute[i] == '.') {
            // this folder: nothing to add
        } else if (length == 2 && absolute[i] == '.' && absolute[i + 1] == '.') {
            // the parent; at the root there is none, and the root stays
            std::size_t last = result.rfind('/');
            result.erase(last == std::string::npos ? 0 : last);
        } else {
            result += '/';
            result.append(absolute, i, length);
        }
        i = end;
    }
    if (result.empty())
        result = "/";
    if (result.size() > kMaxPathBytes)
        return -1;
    fullPath = result;
    return 0;
}

bool ResolveHostPath(const std::string& host, std::string& resolved) {
    char* result = realpath(host.c_str(), nullptr);
    if (!result)
        return false;
    resolved = result;
    free(result);
    return true;
}

int GetResolvedPath(const std::string& path, std::string& resolved) {
    if (path.empty() || path.find('\0') != std::string::npos)
        return -1;
    std::string hostPath;
    if (!ResolveHostPath(HostFromText(path), hostPath))
        return -1;
    std::string text = TextFromHost(hostPath);
    if (HostFromText(text) != hostPath || text.size() > kMaxPathBytes)
        return -1;
    resolved = std::move(text);
    return 0;
}
