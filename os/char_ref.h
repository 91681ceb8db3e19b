// Characters that code page 932 cannot hold, carried inside the program's code page 932 text
// as decimal numeric character references ("&#233;" is U+00E9). A browser submitting a form
// from a Shift_JIS page sends such a character as this very text, and a page shows it as the
// character, so the program's text stays code page 932 bytes end to end and the platform layer
// alone turns a reference into the character (os/codepage.h).
//
// Only a reference to a character that the code page cannot hold counts: "&#47;", "&#46;",
// "&#10;", a reference to NUL, to a surrogate or beyond U+10FFFF, one with a leading zero or
// more than seven digits are plain text, so no reference can make a separator, a dot or a line
// end, and reading one costs at most a few bytes of look-ahead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A byte of a POSIX name that is not part of well-formed UTF-8 (0x80 to 0xFF) is carried as the
// private-use character kStrayByteBase + byte (U+F780 to U+F7FF), so it survives a browser's
// round trip and the boundary gives the byte back.
constexpr char32_t kStrayByteBase = 0xF700;

// Whether `c` is the stand-in of a stray byte.
inline bool IsStrayByte(char32_t c) {
    return c >= kStrayByteBase + 0x80 && c <= kStrayByteBase + 0xFF;
}

// Whether code page 932 holds `c` exactly: the character goes into the code page and comes back
// as itself (no look-alike, no replacement). Every ASCII character is held; nothing beyond
// U+FFFF is. Answers are remembered, so a text that repeats characters asks once for each.
bool Cp932Holds(char32_t c);

// The length of the reference at the start of the `size` bytes at `p` when it stands for a
// character that code page 932 cannot hold, that character then in `c`; 0 when the bytes there
// are plain text. Never reads beyond `size` bytes.
std::size_t NameReferenceLength(const char* p, std::size_t size, char32_t& c);

// Appends the reference for `c` ("&#" decimal ";").
void AppendReference(std::string& out, char32_t c);

// Appends `c` encoded as UTF-8 (a valid scalar value).
void AppendUtf8(std::string& out, char32_t c);

// Calls `plain(p, size)` for each run of the `size` bytes at `text` that is plain text and
// `character(c)` for each reference that counts (NameReferenceLength), in order. The byte "&"
// is never a trail byte of code page 932, so a run always ends on a character boundary.
template <class Plain, class Character>
void SplitReferences(const char* text, std::size_t size, Plain plain, Character character) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < size;) {
        char32_t c = 0;
        const std::size_t length = text[i] == '&' ? NameReferenceLength(text + i, size - i, c) : 0;
        if (length == 0) {
            ++i;
            continue;
        }
        if (i > start)
            plain(text + start, i - start);
        character(c);
        i += length;
        start = i;
    }
    if (size > start)
        plain(text + start, size - start);
}
