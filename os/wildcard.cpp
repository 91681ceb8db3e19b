#include "os/wildcard.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "os/ascii.h"
#include "os/cp932.h"

namespace {

// Bytes in the character at `i`: two for a lead byte that has a byte after it, else one.
std::size_t CharLength(std::string_view s, std::size_t i) {
    return IsCp932LeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

// Whether the pattern character at `p` (not a wildcard) equals the name character at `n`.
bool SameChar(std::string_view pattern, std::size_t p, std::size_t pLength, std::string_view name,
              std::size_t n, std::size_t nLength) {
    if (pLength != nLength)
        return false;
    if (pLength == 2)
        return pattern[p] == name[n] && pattern[p + 1] == name[n + 1];
    return FoldAscii(static_cast<unsigned char>(pattern[p])) ==
           FoldAscii(static_cast<unsigned char>(name[n]));
}

// The pattern "*" (one or more) followed by `tail` from `tailStart`, a tail without "*". Each
// tail character ("?" included) matches exactly one name character, so the only place the
// tail can start is the name's character that many characters before its end: one look there
// decides what the general matcher finds by retrying from every position.
bool MatchStarTail(std::string_view pattern, std::size_t tailStart, std::string_view name) {
    std::size_t tailChars = 0;
    for (std::size_t p = tailStart; p < pattern.size(); p += CharLength(pattern, p)) ++tailChars;
    std::size_t nameChars = 0;
    for (std::size_t n = 0; n < name.size(); n += CharLength(name, n)) ++nameChars;
    if (nameChars < tailChars)
        return false;
    std::size_t n = 0;
    for (std::size_t skip = nameChars - tailChars; skip > 0; --skip) n += CharLength(name, n);
    for (std::size_t p = tailStart; p < pattern.size();) {
        std::size_t pLength = CharLength(pattern, p);
        std::size_t nLength = CharLength(name, n);
        if (pattern[p] != '?' && !SameChar(pattern, p, pLength, name, n, nLength))
            return false;
        p += pLength;
        n += nLength;
    }
    return true;
}

}  // namespace

WildcardPattern::WildcardPattern(std::string_view pattern) : m_pattern(pattern) {
    const std::size_t patternSize = pattern.size();
    // The enumeration's "every entry" pattern, also for names without a dot.
    if (pattern == "*.*") {
        m_form = Form::kEverything;
        return;
    }
    // The common form of a file pattern, "*.mp3", "*.mp?": a leading "*" and no other. "*"
    // and "?" are never a trail byte, so a byte search finds only wildcards.
    if (patternSize > 0 && pattern[0] == '*') {
        std::size_t tailStart = 1;
        while (tailStart < patternSize && pattern[tailStart] == '*') ++tailStart;
        unsigned char tailBytes = 0;
        for (std::size_t p = tailStart; p < patternSize; ++p) {
            if (pattern[p] == '*')
                return;
            tailBytes |= static_cast<unsigned char>(pattern[p]);
        }
        m_form = Form::kStarTail;
        m_tailStart = tailStart;
        m_asciiTail = tailBytes < 0x80;
        const std::size_t tailLength = patternSize - tailStart;
        if (m_asciiTail && tailLength <= 8) {
            m_tailInWord = true;
            for (std::size_t i = 0; i < tailLength; ++i) {
                const unsigned char c = static_cast<unsigned char>(pattern[tailStart + i]);
                if (c == '?')
                    continue;
                m_tailWord |= std::uint64_t{FoldAscii(c)} << (8 * i);
                m_tailMask |= std::uint64_t{0xFF} << (8 * i);
            }
        }
    }
}

bool WildcardPattern::Matches(std::string_view name) const {
    const std::string_view pattern = m_pattern;
    if (m_form == Form::kEverything)
        return true;
    if (m_form == Form::kStarTail) {
        const std::size_t tailLength = pattern.size() - m_tailStart;
        // ASCII on both sides: every byte is a character, so the tail is the last bytes.
        if (m_asciiTail && IsAsciiText(name.data(), name.size())) {
            if (name.size() < tailLength)
                return false;
            if (m_tailInWord) {
                // The name's last bytes as the low bytes of a word, compared at once.
                std::uint64_t last = 0;
                if (name.size() >= 8) {
                    std::memcpy(&last, name.data() + name.size() - 8, 8);
                    last = tailLength == 0 ? 0 : last >> (8 * (8 - tailLength));
                } else {
                    std::memcpy(&last, name.data() + name.size() - tailLength, tailLength);
                }
                return (FoldAscii8(last) & m_tailMask) == m_tailWord;
            }
            const char* end = name.data() + (name.size() - tailLength);
            for (std::size_t i = 0; i < tailLength; ++i) {
                char p = pattern[m_tailStart + i];
                if (p != '?' && FoldAscii(static_cast<unsigned char>(p)) !=
                                    FoldAscii(static_cast<unsigned char>(end[i])))
                    return false;
            }
            return true;
        }
        return MatchStarTail(pattern, m_tailStart, name);
    }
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

bool WildcardMatch(std::string_view pattern, std::string_view name) {
    return WildcardPattern(pattern).Matches(name);
}
