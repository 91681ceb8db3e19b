// The small rules of ASCII text, each written once for every room: case folding, ASCII tests
// and folding eight bytes at a time for the loops that look at every name of a folder, and the
// reading of hexadecimal and decimal digits (no locale: a byte above 0x7F is never a digit).
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

// The byte with a-z upper-cased, the one case folding of names and patterns (a code page 932
// trail byte is never passed here: it is not a character of its own).
inline unsigned char FoldAscii(unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Appends `text` with A-Z lowered and every other byte as it is: the case fold of a search
// (os/text_fold.h) where the text is ASCII or cannot be read as UTF-8.
inline void AppendLoweredAscii(std::string& out, std::string_view text) {
    for (const char c : text) out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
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

// Whether `c` is an ASCII letter, a-z or A-Z (a byte above 0x7F never is).
inline bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether `c` is one of the digits 0-9 (no locale: a full-width digit's bytes are none).
inline bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether `c` is a blank: a space or a tab, what a hand-written line and a header pad with.
inline bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The part of `text` without the blanks (IsBlank) at its start and its end.
inline std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// TrimBlanks as a text of its own.
inline std::string TrimmedBlanks(std::string_view text) {
    return std::string(TrimBlanks(text));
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

// The value of the hexadecimal digit `c` (0-9, a-f, A-F), or -1 for any other value.
inline int HexDigitValue(int c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The byte that the escape "%XX" at `text[at]` spells (0 to 255), or -1 when there is none
// there: no "%" at `at`, fewer than two bytes after it, or one of them no hexadecimal digit.
inline int PercentEscapeAt(std::string_view text, std::size_t at) {
    if (at >= text.size() || text[at] != '%' || text.size() - at < 3)
        return -1;
    const int high = HexDigitValue(text[at + 1]);
    const int low = HexDigitValue(text[at + 2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// `text` with every well-formed "%XX" escape (PercentEscapeAt) turned into the byte it spells,
// and every other byte, a "%" that starts no such escape included, kept as it is.
inline std::string DecodePercentEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int byte = PercentEscapeAt(text, i);
        if (byte < 0) {
            out += text[i];
        } else {
            out += static_cast<char>(byte);
            i += 2;
        }
    }
    return out;
}

namespace ascii_detail {

// The whole of `text` as a number of `Number` (std::from_chars: an optional "-" for a signed
// type, then digits, no "+", no blank, no locale) into `value`; false, with `value` untouched,
// for anything else or a value that `Number` cannot hold.
template <typename Number>
bool ReadWholeNumber(std::string_view text, Number& value) {
    const char* const end = text.data() + text.size();
    Number read = 0;
    const std::from_chars_result result = std::from_chars(text.data(), end, read);
    if (result.ec != std::errc() || result.ptr != end)
        return false;
    value = read;
    return true;
}

}  // namespace ascii_detail

// Reads the whole of `text` as a decimal number into `value`: one or more of the digits 0-9
// and nothing else (no sign, no blank, no locale), of a value that `Number` holds. False
// otherwise, with `value` untouched.
template <typename Number>
bool ParseDecimal(std::string_view text, Number& value) {
    // std::from_chars takes a "-" for a signed type; nothing here has one.
    return !text.empty() && text[0] != '-' && ascii_detail::ReadWholeNumber(text, value);
}

// ParseDecimal with an optional "-" before the digits, for a signed `Number`: "-0" is 0, and
// a "-" alone, a "+", a blank anywhere or a value out of the type's range is refused, with
// `value` untouched.
template <typename Number>
bool ParseSignedDecimal(std::string_view text, Number& value) {
    static_assert(std::is_signed_v<Number>, "a signed reading needs a signed type");
    return ascii_detail::ReadWholeNumber(text, value);
}
