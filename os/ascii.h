// ASCII case folding, and ASCII tests and folding eight bytes at a time for the loops that look
// at every name of a folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// The byte with a-z upper-cased, the one case folding of names and patterns (a code page 932
// trail byte is never passed here: it is not a character of its own).
inline unsigned char FoldAscii(unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// FoldAscii for a character of any width (a UTF-16 unit on Windows): a-z upper-cased, nothing
// else changed.
template <typename Char>
Char FoldAsciiChar(Char c) {
    return c >= 'a' && c <= 'z' ? static_cast<Char>(c - 'a' + 'A') : c;
}

// Whether `a` and `b` are equal but for the case of ASCII letters; every other byte (UTF-8 or
// code page 932 alike) compares exactly.
inline bool EqualFoldingAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(static_cast<unsigned char>(a[i])) !=
            FoldAscii(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Whether every one of the `length` bytes at `text` is below 0x80 (no lead byte, no
// single-byte kana).
inline bool IsAsciiText(const char* text, std::size_t length) {
    std::uint64_t bits = 0;
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text + i, 8);
        bits |= word;
    }
    for (; i < length; ++i) bits |= static_cast<unsigned char>(text[i]);
    return (bits & 0x8080808080808080ULL) == 0;
}

// The eight bytes of `x`, each below 0x80, with the letters a-z upper-cased: in each byte the
// high bit of (byte + 0x1F) says "at least 'a'", that of (byte + 0x05) "past 'z'", and no sum
// carries into the next byte.
inline std::uint64_t FoldAscii8(std::uint64_t x) {
    const std::uint64_t kOnes = 0x0101010101010101ULL;
    const std::uint64_t atLeastA = x + kOnes * (0x80 - 'a');
    const std::uint64_t pastZ = x + kOnes * (0x80 - 'z' - 1);
    const std::uint64_t lower = atLeastA & ~pastZ & (kOnes * 0x80);
    return x - (lower >> 2);
}
