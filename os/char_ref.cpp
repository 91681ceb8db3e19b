/*
 * Reads and writes the decimal references that carry characters code page 932 lacks, and encodes
 * characters as UTF-8. NameReferenceLength parses the digits, then asks Cp932Holds, which puts the
 * first question about a character to Cp932HoldsExactly and keeps the answer in static bitsets
 * shared by all callers without a lock.
 */
#include "os/char_ref.h"

#include <bitset>
#include <cstdint>

#include "os/codepage.h"

namespace {

// The longest decimal reference that can name a character: U+10FFFF is 1114111.
constexpr std::size_t kMaxDigits = 7;

}  // namespace

bool Cp932Holds(char32_t c) {
    if (c < 0x80)
        return true;
    // Also keeps `c` within the 0x10000 entries of the bitsets indexed below.
    if (c > 0xFFFF)
        return false;
    // Two bits a character of the first plane, asked of the platform once each: 16 KiB that the
    // system gives as zero pages, touched only where asked.
    static std::bitset<0x10000> known;
    static std::bitset<0x10000> held;
    if (!known[c]) {
        held[c] = Cp932HoldsExactly(c);
        known[c] = true;
    }
    return held[c];
}

std::size_t NameReferenceLength(const char* p, std::size_t size, char32_t& c) {
    // The shortest reference, "&#N;", has four bytes.
    if (size < 4 || p[0] != '&' || p[1] != '#' || p[2] < '1' || p[2] > '9')
        return 0;
    std::uint32_t value = 0;
    std::size_t i = 2;
    // Seven digits give at most 9999999, so `value` cannot overflow; an eighth digit stands where
    // the ";" must be and makes the run plain text.
    for (; i < size && i - 2 < kMaxDigits && p[i] >= '0' && p[i] <= '9'; ++i)
        value = value * 10 + static_cast<std::uint32_t>(p[i] - '0');
    if (i >= size || p[i] != ';')
        return 0;
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) ||
        Cp932Holds(static_cast<char32_t>(value)))
        return 0;
    c = static_cast<char32_t>(value);
    return i + 1;
}

void AppendReference(std::string& out, char32_t c) {
    char digits[kMaxDigits + 3];
    std::size_t n = 0;
    std::uint32_t v = static_cast<std::uint32_t>(c);
    do {
        // Digits come out lowest first, 233 as 3, 3, 2, and are appended backwards.
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && n < kMaxDigits + 1);
    out += "&#";
    while (n > 0) out += digits[--n];
    out += ';';
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00E9 becomes 0xC3 0xA9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
