// The separator rules, the same text on every platform.
#include "os/full_path.h"

#include "os/cp932.h"

std::string& AppendSeparatorWindows(std::string& path) {
    if (path.empty())
        return path;
    // Walk from the start: only then is it known whether the last byte is a trail byte.
    std::size_t last = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        last = i;
        if (IsCp932LeadByte(static_cast<unsigned char>(path[i])))
            ++i;
    }
    const bool single = last == path.size() - 1;
    if (!(single && (path[last] == '\\' || path[last] == ':')))
        path += '\\';
    return path;
}

std::string& AppendSeparatorPosix(std::string& path) {
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

std::string& AppendSeparator(std::string& path) {
#ifdef _WIN32
    return AppendSeparatorWindows(path);
#else
    return AppendSeparatorPosix(path);
#endif
}

std::size_t FileNameStart(const std::string& path) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
#ifdef _WIN32
        if (IsCp932LeadByte(static_cast<unsigned char>(path[i]))) {
            ++i;
            continue;
        }
        if (path[i] == '\\' || path[i] == '/' || path[i] == ':')
            start = i + 1;
#else
        if (path[i] == '/')
            start = i + 1;
#endif
    }
    return start;
}
