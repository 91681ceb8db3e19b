// The rules of a path's text: its separators, where its name starts, whether it is absolute and
// its names.
#include "os/full_path.h"

#include <utility>

#include "os/ascii.h"
#include "os/cp932.h"

std::string& AppendSeparatorWindows(std::string& path) {
    if (path.empty())
        return path;
    // Walk from the start: only then is it known whether the last byte is a trail byte.
    std::size_t last = 0;
    // A pair moves `i` two bytes, so `last` ends on the first byte of the final character: for "x"
    // then 0x95 0x5C it is 1, not 2.
    for (std::size_t i = 0; i < path.size(); ++i) {
        last = i;
        if (IsCp932LeadByte(static_cast<unsigned char>(path[i])))
            ++i;
    }
    // False when the final character is a pair. A lead byte with nothing after it counts as
    // single, but is neither "\\" nor ":", so it still gets a separator.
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

// A path ending in a separator gives its own size, an empty name; "c:a.ogg" gives 2 on Windows.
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

bool IsAbsolutePath(std::string_view path) {
#ifdef _WIN32
    // Bytes can be compared directly here: a letter is no lead byte, so the ":" after it cannot be
    // a trail byte.
    if (path.size() >= 3 && IsAsciiLetter(path[0]) && path[1] == ':' &&
        (path[2] == '\\' || path[2] == '/'))
        return true;
    return path.size() >= 2 && path[0] == '\\' && path[1] == '\\';
#else
    return !path.empty() && path[0] == '/';
#endif
}

bool SplitPlainNames(const std::string& relative, std::vector<std::string>& names) {
    std::string name;
    // The extra round at `i == size()` closes the last name as a separator would, so "" and "a/"
    // both fail on an empty name.
    for (std::size_t i = 0; i <= relative.size(); ++i) {
#ifdef _WIN32
        // A lead byte that ends the text has no partner and is added below as an ordinary byte.
        if (i < relative.size() && IsCp932LeadByte(static_cast<unsigned char>(relative[i])) &&
            i + 1 < relative.size()) {
            name += relative[i];
            name += relative[++i];
            continue;
        }
        if (i < relative.size() && relative[i] == ':')
            return false;
        const bool separator = i < relative.size() && (relative[i] == '\\' || relative[i] == '/');
#else
        const bool separator = i < relative.size() && relative[i] == '/';
#endif
        if (i < relative.size() && !separator) {
            name += relative[i];
            continue;
        }
        if (name.empty() || name == "." || name == "..")
            return false;
        names.push_back(std::move(name));
        // A moved-from string has unspecified content, so it is emptied before the next name.
        name.clear();
    }
    return true;
}
