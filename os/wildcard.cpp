#include "os/wildcard.h"

#include <cstddef>

namespace {

bool IsLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Bytes in the character at `i`: two for a lead byte that has a byte after it, else one.
std::size_t CharLength(const std::string& s, std::size_t i) {
    return IsLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

unsigned char FoldAscii(unsigned char c) {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

// Whether the pattern character at `p` (not a wildcard) equals the name character at `n`.
bool SameChar(const std::string& pattern, std::size_t p, std::size_t pLength,
              const std::string& name, std::size_t n, std::size_t nLength) {
    if (pLength != nLength)
        return false;
    if (pLength == 2)
        return pattern[p] == name[n] && pattern[p + 1] == name[n + 1];
    return FoldAscii(static_cast<unsigned char>(pattern[p])) ==
           FoldAscii(static_cast<unsigned char>(name[n]));
}

}  // namespace

bool WildcardMatch(const std::string& pattern, const std::string& name) {
    // The enumeration's "every entry" pattern, also for names without a dot.
    if (pattern == "*.*")
        return true;

    // Greedy match that, on a mismatch, lets the most recent "*" take one more character.
    // Only the last "*" ever needs to be retried: whatever an earlier one could take, the later
    // one can take as well, so there is no exponential backtracking.
    const std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t p = 0, n = 0;
    std::size_t starPattern = kNone;  // pattern position just after the last "*"
    std::size_t starName = 0;         // name position that "*" matched up to
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            while (p < pattern.size() && pattern[p] == '*') ++p;
            starPattern = p;
            starName = n;
            continue;
        }
        if (p < pattern.size()) {
            std::size_t pLength = CharLength(pattern, p);
            std::size_t nLength = CharLength(name, n);
            if (pattern[p] == '?' || SameChar(pattern, p, pLength, name, n, nLength)) {
                p += pLength;
                n += nLength;
                continue;
            }
        }
        if (starPattern == kNone)
            return false;
        starName += CharLength(name, starName);
        n = starName;
        p = starPattern;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}
