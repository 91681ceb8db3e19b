#include <gtest/gtest.h>

#include <string>

#include "os/codepage.h"

namespace {

// Narrow literals are code page 932, u8 literals UTF-8.
std::string Utf8(const char* s) {
    return s;
}

struct Pair {
    const char* text;  // code page 932
    const char* host;  // UTF-8
};

// Characters that go both ways unchanged.
const Pair kRoundTrips[] = {
    {"", u8""},
    {"plain ascii.mp3", u8"plain ascii.mp3"},
    {"曲名.mp3", u8"曲名.mp3"},
    {"日本語のフォルダ", u8"日本語のフォルダ"},
    {"ｱｲｳ", u8"ｱｲｳ"},        // half-width katakana, one byte each
    {"表ソ能", u8"表ソ能"},  // trail byte 0x5C
    {"①Ⅰ㈱", u8"①Ⅰ㈱"},      // NEC row 13
    {"～∥－", u8"～∥－"},    // the code page's own choices, not Shift_JIS's
    {"a\\b~c", u8"a\\b~c"},  // 0x5C and 0x7E stay themselves
    {"mixed 曲 and ascii", u8"mixed 曲 and ascii"},
};

TEST(Codepage, RoundTrips) {
    for (const Pair& p : kRoundTrips) {
        EXPECT_EQ(HostFromText(p.text), Utf8(p.host)) << p.text;
        EXPECT_EQ(TextFromHost(Utf8(p.host)), p.text) << p.text;
    }
}

// The ASCII shortcut must give what the conversion gives: every ASCII byte, next to a character
// that forces the conversion, comes out as itself both ways.
TEST(Codepage, AsciiBytesAreThemselvesInsideAConvertedText) {
    std::string ascii;
    for (int c = 1; c < 0x80; ++c) ascii += static_cast<char>(c);
    EXPECT_EQ(HostFromText(ascii + "曲"), ascii + Utf8(u8"曲"));
    EXPECT_EQ(TextFromHost(ascii + Utf8(u8"曲")), ascii + "曲");
    EXPECT_EQ(HostFromText(ascii), ascii);
    EXPECT_EQ(TextFromHost(ascii), ascii);
}

struct Lossy {
    const char* what;
    std::string in;
    std::string out;
};

TEST(Codepage, UnconvertibleCodePageBytesBecomeQuestionMarks) {
    const Lossy cases[] = {
        {"byte no character starts with", "a\x80z", "a?z"},
        {"0xA0", "a\xA0z", "a?z"},
        {"0xFD to 0xFF", "\xFD\xFE\xFF", "???"},
        {"lone lead byte at the end", "ab\x81", "ab?"},
        {"lead byte before an ASCII byte keeps the ASCII byte", "\x81 x", "? x"},
        {"undefined pair is one character", "a\x85\x40z", "a?z"},
        {"text goes on after it",
         "\x80"
         "曲",
         "?" + Utf8(u8"曲")},
    };
    for (const Lossy& c : cases) EXPECT_EQ(HostFromText(c.in), c.out) << c.what;
}

TEST(Codepage, UnconvertibleHostCharactersBecomeQuestionMarks) {
    const Lossy cases[] = {
        {"invalid UTF-8 byte", "bad\xff.mp3", "bad?.mp3"},
        {"stray continuation bytes, one each", "a\x80\x80z", "a??z"},
        {"cut sequence at the end", "ab\xe6\x9b", "ab??"},
        {"overlong form", "\xc0\xaf", "??"},
        {"surrogate", "\xed\xa0\x80", "???"},
        {"character outside the code page", Utf8(u8"caf\u00e9"), "caf?"},
        {"four-byte character is one", Utf8(u8"a\U0001F600b"), "a?b"},
        // iconv would put look-alikes here; those would name other files.
        {"yen sign is not the backslash", Utf8(u8"\u00a5100"), "?100"},
        {"overline is not the tilde", Utf8(u8"\u203e"), "?"},
        {"wave dash is not the fullwidth tilde", Utf8(u8"a\u301cb"), "a?b"},
        {"text goes on after it", Utf8(u8"\u00e9曲"), "?曲"},
    };
    for (const Lossy& c : cases) EXPECT_EQ(TextFromHost(c.in), c.out) << c.what;
}

// Two code page 932 spellings of one character (NEC-selected IBM extension and IBM extension)
// both reach the file system as that character.
TEST(Codepage, DuplicateSpellingsNameTheSameCharacter) {
    EXPECT_EQ(HostFromText("\xED\x40"), Utf8(u8"\u7e8a"));
    EXPECT_EQ(HostFromText("\xFA\x5C"), Utf8(u8"\u7e8a"));
    EXPECT_EQ(HostFromText(TextFromHost(Utf8(u8"\u7e8a"))), Utf8(u8"\u7e8a"));
}

// A long text converts whole, beyond any first guess of the output size.
TEST(Codepage, LongTexts) {
    std::string text, host;
    for (int i = 0; i < 5000; ++i) {
        text += "ｱ曲";
        host += Utf8(u8"ｱ曲");
    }
    EXPECT_EQ(HostFromText(text), host);
    EXPECT_EQ(TextFromHost(host), text);
}

}  // namespace
