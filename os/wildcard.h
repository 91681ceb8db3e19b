// The file-name matcher of the directory enumeration, the same on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// True when `name` matches `pattern`, both code page 932 texts compared character by
// character (a lead byte 0x81-0x9F or 0xE0-0xFC and the byte after it are one character):
// "*" matches any run of characters (none included), "?" exactly one character, an ASCII letter
// matches either case, every other character only itself, byte for byte (a trail byte is never
// folded, so a double-byte character never matches a different one). The whole pattern "*.*"
// matches every name, names without a dot among them. Time is at most proportional to the
// product of the two lengths, whatever the pattern.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// A pattern looked at once for matching many names by the rules of WildcardMatch, which the
// listing of a large folder asks of every name. It refers to the pattern's text, which must
// outlive it.
class WildcardPattern {
public:
    explicit WildcardPattern(std::string_view pattern);
    bool Matches(std::string_view name) const;

private:
    enum class Form { kEverything, kStarTail, kGeneral };
    std::string_view m_pattern;
    Form m_form = Form::kGeneral;
    std::size_t m_tailStart = 0;  // kStarTail: where the tail after the leading "*"s starts
    bool m_asciiTail = false;     // kStarTail: the tail has no byte of 0x80 or more
    // kStarTail, an ASCII tail of at most eight bytes: the tail upper-cased, as the low bytes
    // of a little-endian word, with a zero byte for each "?", and the mask of its other bytes.
    bool m_tailInWord = false;
    std::uint64_t m_tailWord = 0;
    std::uint64_t m_tailMask = 0;
};
