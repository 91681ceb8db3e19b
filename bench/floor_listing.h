// The floors' reading of a folder as any listing of it must read it: once, keeping the files
// that match one of the ";"-separated patterns ("*" any run, "?" one character, ASCII letters in
// any case), and the sub-folders where asked, sorted as the page lists them (ASCII letters
// without regard to case, then by the bytes). One home for every floor that lists a folder.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace floor_listing {

// A name kept as its place in one text of all names: memory is what such a program spends most
// time on (each page of it is a fault), so nothing is held twice.
struct Name {
    std::uint32_t at, length;
};

struct Listing {
    std::string text;
    std::vector<Name> names;

    const char* Of(const Name& name) const { return text.data() + name.at; }
};

inline unsigned char Folded(char c) {
    return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

// Whether `name` matches the wildcard `pattern`, ASCII letters in any case.
inline bool Matches(const char* pattern, const char* patternEnd, const char* name) {
    for (; pattern != patternEnd; ++pattern, ++name) {
        if (*pattern == '*') {
            for (const char* rest = name;; ++rest) {
                if (Matches(pattern + 1, patternEnd, rest))
                    return true;
                if (*rest == '\0')
                    return false;
            }
        }
        if (*name == '\0' || (*pattern != '?' && Folded(*pattern) != Folded(*name)))
            return false;
    }
    return *name == '\0';
}

inline bool MatchesOne(const std::string& patterns, const char* name) {
    for (std::size_t start = 0; start <= patterns.size();) {
        std::size_t end = patterns.find(';', start);
        if (end == std::string::npos)
            end = patterns.size();
        if (end > start && Matches(patterns.data() + start, patterns.data() + end, name))
            return true;
        start = end + 1;
    }
    return false;
}

// Reads `folder` once into `listing`: its sub-folders when `folders` is set, and the files
// that match one of `patterns`, each name as `convert` gives it (a text the listing appends);
// then sorts them. False when the folder cannot be read.
template <typename Convert>
bool ReadSorted(const char* folder, const std::string& patterns, bool folders, Convert convert,
                Listing& listing) {
    DIR* dir = opendir(folder);
    if (!dir)
        return false;
    while (struct dirent* entry = readdir(dir)) {
        // The folder tells folders by d_type (ext4, tmpfs and the like fill it in).
        const bool isFolder = entry->d_type == DT_DIR;
        if (isFolder ? !folders : !MatchesOne(patterns, entry->d_name))
            continue;
        const auto name = convert(entry->d_name);
        listing.names.push_back({static_cast<std::uint32_t>(listing.text.size()),
                                 static_cast<std::uint32_t>(name.size())});
        listing.text += name;
    }
    closedir(dir);
    const std::string& text = listing.text;
    std::sort(listing.names.begin(), listing.names.end(), [&](const Name& a, const Name& b) {
        const char* x = text.data() + a.at;
        const char* y = text.data() + b.at;
        const std::uint32_t n = std::min(a.length, b.length);
        for (std::uint32_t i = 0; i < n; ++i) {
            if (Folded(x[i]) != Folded(y[i]))
                return Folded(x[i]) < Folded(y[i]);
        }
        if (a.length != b.length)
            return a.length < b.length;
        return std::memcmp(x, y, a.length) < 0;
    });
    return true;
}

}  // namespace floor_listing
