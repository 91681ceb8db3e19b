#include <gtest/gtest.h>

#include <string>

#include "os/codepage.h"

namespace {

// Narrow literals are code page 932 bytes ("表" is 0x95 0x5C); wide ones are UTF-16.
TEST(CodePageWin32Test, JapaneseTextRoundTrips) {
    const std::string text = "c:\\曲\\表 ソ.mp3";
    const std::wstring wide = L"c:\\\u66f2\\\u8868 \u30bd.mp3";
    EXPECT_EQ(WideFromText(text), wide);
    EXPECT_EQ(TextFromWide(wide), text);
    EXPECT_EQ(WideFromText(""), L"");
    EXPECT_EQ(TextFromWide(L""), "");
    // Half-width katakana are single bytes.
    EXPECT_EQ(WideFromText("\xB1"), L"\uff71");
}

TEST(CodePageWin32Test, BytesThatAreNoCharacterBecomeOneQuestionMarkEach) {
    struct Case {
        std::string text;
        std::wstring wide;
    };
    const Case cases[] = {
        // A lead byte at the end has no second half.
        {"ab\x83", L"ab?"},
        // A lead byte before a byte that cannot follow it: the lead byte alone is bad.
        {"\x83\x20x", L"? x"},
        {"a\x81\x7F"
         "b",
         L"a?\x7f"
         L"b"},
        // The good characters around a bad one survive.
        {"\x8B\xC8\x83\x7Fz\x95\x5C", L"\u66f2?\x7fz\u8868"},
    };
    for (const Case& c : cases) EXPECT_EQ(WideFromText(c.text), c.wide) << c.text;
}

// A character the code page lacks becomes its reference, never "?" nor a look-alike (best-fit
// mapping would make "¥" a backslash and "∕" a slash: other paths), and comes back from it.
TEST(CodePageWin32Test, CharactersTheCodePageLacksTravelAsReferences) {
    struct Case {
        std::wstring wide;
        std::string text;
    };
    const Case cases[] = {
        {L"a\u00a5b", "a&#165;b"},
        {L"a\u2215b", "a&#8725;b"},
        {L"\u00e9t\u00e9", "&#233;t&#233;"},
        {L"x\U0001F3B5y", "x&#127925;y"},  // a surrogate pair is one character
        {L"\ud55c\uad6d\uc5b4", "&#54620;&#44397;&#50612;"},
        {L"\u97f3\u4e50", "音&#20048;"},
        {L"e\u0301", "e&#769;"},
        {L"\u66f2\u00e9\u8868", "曲&#233;表"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextFromWide(c.wide), c.text) << c.text;
        EXPECT_EQ(WideFromText(c.text), c.wide) << c.text;
        EXPECT_EQ(TextFromUtf8(Utf8FromWide(c.wide)), c.text) << c.text;
    }
    // A lone surrogate is no character.
    EXPECT_EQ(TextFromWide(std::wstring(L"a") + wchar_t(0xD800) + L"b"), "a?b");
}

// References to characters the code page holds, to no character, or malformed stay text.
TEST(CodePageWin32Test, ReferencesThatDoNotCountStayText) {
    const std::string kept[] = {
        "&#47;",      "&#46;&#46;",
        "a&#10;b",    "&#92;",
        "&#0;",       "&#00233;",
        "&#55296;",   "&#57343;",
        "&#1114112;", "&#99999999;",
        "&#233",      "&#x2F;",
        "&#26354;",   "&#" + std::string(5000, '9') + ";",
    };
    for (const std::string& text : kept) {
        std::wstring wide(text.begin(), text.end());
        EXPECT_EQ(WideFromText(text), wide) << text;
        EXPECT_EQ(TextFromWide(wide), text) << text;
    }
}

}  // namespace
