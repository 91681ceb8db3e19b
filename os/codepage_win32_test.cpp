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

TEST(CodePageWin32Test, CharactersTheCodePageLacksBecomeQuestionMarksNeverLookAlikes) {
    // Best-fit mapping would make "¥" a backslash and "∕" a slash: other paths.
    EXPECT_EQ(TextFromWide(L"a\u00a5b"), "a?b");
    EXPECT_EQ(TextFromWide(L"a\u2215b"), "a?b");
    EXPECT_EQ(TextFromWide(L"\u00e9t\u00e9"), "?t?");
    // A character beyond UTF-16's first plane: "?" for it (one per half on some systems).
    const std::string beyond = TextFromWide(L"x\U0001F3B5y");
    EXPECT_TRUE(beyond == "x?y" || beyond == "x??y") << beyond;
}

}  // namespace
