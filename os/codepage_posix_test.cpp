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

// Every host name becomes text that names it again: characters the code page lacks as their
// references, bytes that are not UTF-8 as their stand-ins' references.
TEST(Codepage, HostNamesComeBackExactly) {
    const Lossy cases[] = {
        {"accented Latin", Utf8(u8"Caf\u00e9.flac"), "Caf&#233;.flac"},
        {"Nordic", Utf8(u8"Sigur R\u00f3s \u00d0\u00fe"), "Sigur R&#243;s &#208;&#254;"},
        {"Turkish", Utf8(u8"\u0130stanbul"), "&#304;stanbul"},
        {"Greek with accents", Utf8(u8"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac"),
         "Ελληνικ&#940;"},  // only the accented letter is missing
        {"Korean", Utf8(u8"\ud55c\uad6d\uc5b4"), "&#54620;&#44397;&#50612;"},
        {"simplified Chinese next to a kanji", Utf8(u8"\u97f3\u4e50"), "音&#20048;"},
        {"emoji, beyond the first plane", Utf8(u8"a\U0001F3B5b"), "a&#127925;b"},
        {"decomposed accent", Utf8(u8"e\u0301"), "e&#769;"},
        {"en dash", Utf8(u8"Mot\u00f6rhead \u2013 Ace"), "Mot&#246;rhead &#8211; Ace"},
        // iconv would put look-alikes here; those would name other files.
        {"yen sign is not the backslash", Utf8(u8"\u00a5100"), "&#165;100"},
        {"overline is not the tilde", Utf8(u8"\u203e"), "&#8254;"},
        {"wave dash is not the fullwidth tilde", Utf8(u8"a\u301cb"), "a&#12316;b"},
        {"look-alike beside kanji and a missing one", Utf8(u8"\u00a5曲\u00e9"), "&#165;曲&#233;"},
        // Bytes that are not UTF-8: one stand-in (U+F700 + byte) each.
        {"Latin-1 byte", "bad\xff.mp3", "bad&#63487;.mp3"},
        {"stray continuation bytes", "a\x80\x80z", "a&#63360;&#63360;z"},
        {"cut sequence at the end", "ab\xe6\x9b", "ab&#63462;&#63387;"},
        {"overlong form", "\xc0\xaf", "&#63424;&#63407;"},
        {"encoded surrogate", "\xed\xa0\x80", "&#63469;&#63392;&#63360;"},
        {"Latin-1 beside UTF-8", "Bj\xf6rk " + Utf8(u8"\u00e9曲"), "Bj&#63478;rk &#233;曲"},
    };
    for (const Lossy& c : cases) {
        EXPECT_EQ(TextFromHost(c.in), c.out) << c.what;
        EXPECT_EQ(HostFromText(c.out), c.in) << c.what;
    }
}

// References that stand for no character outside the code page are text like any other: none
// of them becomes a separator, a dot, a line end, a NUL or an ill-formed host name.
TEST(Codepage, ReferencesThatDoNotCountStayText) {
    const std::string kept[] = {
        "&#47;",
        "&#46;&#46;",
        "a&#10;b",
        "&#13;",
        "&#0;",
        "&#00233;",
        "&#55296;",
        "&#57343;",
        "&#1114112;",
        "&#99999999;",
        "&#233",
        "&#",
        "&#;",
        "&#x00e9;",
        "& #233;",
        "&#26354;",  // 曲, which the code page holds
        "&amp;",
        "&#92;",  // the backslash
        "&#" + std::string(5000, '9') + ";",
    };
    for (const std::string& text : kept) {
        EXPECT_EQ(HostFromText(text), text) << text;
        EXPECT_EQ(TextFromHost(text), text) << text;
    }
    // Beside a reference that counts, they still stay as they are.
    EXPECT_EQ(HostFromText("&#47;&#233;&#46;"), Utf8(u8"&#47;\u00e9&#46;"));
}

// The one ambiguity: a name that literally holds a counting reference is read as the character.
TEST(Codepage, ALiteralReferenceInANameIsReadAsItsCharacter) {
    EXPECT_EQ(HostFromText("&#233;"), Utf8(u8"\u00e9"));
    EXPECT_EQ(HostFromText("&#127925;"), Utf8(u8"\U0001F3B5"));
    EXPECT_EQ(HostFromText("x&#63487;"), "x\xff");  // a stand-in is its byte
    EXPECT_EQ(HostFromText("曲&#8232;"), Utf8(u8"曲\u2028"));
}

TEST(Codepage, ValidCodePageText) {
    EXPECT_TRUE(IsCp932Text(""));
    EXPECT_TRUE(IsCp932Text("ascii &#233;"));
    EXPECT_TRUE(IsCp932Text("曲名ｱ"));
    EXPECT_FALSE(IsCp932Text("a\x80z"));
    EXPECT_FALSE(IsCp932Text("ab\x81"));
    EXPECT_FALSE(IsCp932Text("x\xfd"));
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
