/*
 * Checks the digit, escape, number, character-class and blank rules of os/ascii.h, mostly by
 * walking a table of inputs and expected results in one loop per test. Where a rule is a range,
 * the rows set the values at its ends beside their outer neighbours, so a comparison that is off
 * by one fails. Each expectation in a loop streams its row's input, which tells a failing row from
 * the others. The tests share no state and may run in any order.
 */
#include "os/ascii.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// The parameter is an int, so a byte can come as 0 to 255 or, where char is signed, as a negative
// number: 0xB9 is then 185 or -71. Neither falls in a digit range, so both give -1.
TEST(HexDigitValue, KnowsTheTwentyTwoDigitsAndNothingElse) {
    // The neighbours of each digit range, and bytes above 0x7F as a signed and an unsigned char.
    const std::pair<int, int> cases[] = {
        {'0', 0},  {'9', 9},   {'a', 10},  {'f', 15},
        {'A', 10}, {'F', 15},  {'/', -1},  {':', -1},
        {'`', -1}, {'g', -1},  {'@', -1},  {'G', -1},
        {0, -1},   {0xB2, -1}, {0xFF, -1}, {static_cast<char>(0xB9), -1},
        {-1, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(HexDigitValue(c.first), c.second) << c.first;
}

// The position is tested before the bytes left are counted: for "%41" at 99, 3 - 99 would wrap to
// a huge unsigned count and pass for enough. In "%%41" the second "%" is no hexadecimal digit, so
// position 0 gives -1 and position 1 gives 0x41.
TEST(PercentEscapeAt, ReadsOnlyAWholeEscapeAtThePlaceGiven) {
    struct Case {
        std::string text;
        std::size_t at;
        // An int, so that -1 for "no escape" stays apart from the 255 of "%FF" and the 0 of "%00".
        int byte;
    };
    const Case cases[] = {
        {"%41", 0, 0x41},  {"%7e", 0, 0x7E}, {"%FF", 0, 255},   {"%00", 0, 0},
        {"x%41", 1, 0x41}, {"x%41", 0, -1},  {"%41", 1, -1},    {"%4", 0, -1},
        {"%", 0, -1},      {"%zz", 0, -1},   {"%4g", 0, -1},    {"%+4", 0, -1},
        {"% 41", 0, -1},   {"%41", 3, -1},   {"%41", 99, -1},   {"%\xb2\xb9", 0, -1},
        {"a%4", 1, -1},    {"%%41", 0, -1},  {"%%41", 1, 0x41}, {"", 0, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(PercentEscapeAt(c.text, c.at), c.byte) << c.text;
}

// Decoded bytes are not scanned again: in "%2541" the "%25" becomes "%", the loop skips its two
// digits, and "41" follows as plain bytes, which gives "%41" and not "A".
TEST(DecodePercentEscapes, DecodesWellFormedEscapesOnceAndKeepsEveryOtherByte) {
    // The expected NUL is built by count, since a std::string made from the literal "\0" would end
    // at the NUL and be empty.
    const std::pair<std::string, std::string> cases[] = {
        {"a%20b", "a b"},
        {"%e3%81%82.mp3", "\xe3\x81\x82.mp3"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%zz%41", "%zzA"},
        {"%%41", "%A"},
        {"%2541", "%41"},
        {"a+b", "a+b"},
        {"%00", std::string(1, '\0')},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodePercentEscapes(c.first), c.second) << c.first;
}

TEST(ParseDecimal, TakesOnlyAWholeRunOfDigitsThatFits) {
    struct Case {
        const char* text;
        bool read;
        int value;
    };
    const Case cases[] = {
        {"0", true, 0},
        {"007", true, 7},
        {"65535", true, 65535},
        {"2147483647", true, INT_MAX},
        {"2147483648", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"-1", false, 0},
        {"-0", false, 0},
        {"+1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"1\n", false, 0},
        {"0x10", false, 0},
        {"1e3", false, 0},
        {"1.5", false, 0},
        {"\xef\xbc\x91", false, 0},  // a full-width "1" in UTF-8
        {"\xb1", false, 0},          // a half-width kana byte, a digit in no locale here
    };
    for (const Case& c : cases) {
        // No row expects -7, so a refused text that still wrote a 0 or a partly read number shows
        // in the second check.
        int value = -7;
        EXPECT_EQ(ParseDecimal(c.text, value), c.read) << c.text;
        EXPECT_EQ(value, c.read ? c.value : -7) << c.text << ": a refused text leaves the value";
    }
    // The limit follows the type: 18446744073709551615 is 2^64 - 1 and just fits, and one more is
    // refused.
    unsigned long long wide = 0;
    EXPECT_TRUE(ParseDecimal("18446744073709551615", wide));
    EXPECT_EQ(wide, ULLONG_MAX);
    EXPECT_FALSE(ParseDecimal("18446744073709551616", wide));
    EXPECT_EQ(wide, ULLONG_MAX);
}

TEST(ParseSignedDecimal, TakesAnOptionalMinusAndAWholeRunOfDigitsThatFits) {
    struct Case {
        const char* text;
        bool read;
        long long value;
    };
    // One "-" is taken and a digit must follow it, which refuses "-", "--1", "-+1" and "- 1". In
    // "1-" and "1.0" the reading stops after the 1, short of the end, and is refused for that.
    const Case cases[] = {
        {"0", true, 0},
        {"-0", true, 0},
        {"42", true, 42},
        {"-3600", true, -3600},
        {"007", true, 7},
        {"-007", true, -7},
        {"9223372036854775807", true, LLONG_MAX},   // 19 digits, the most there is
        {"-9223372036854775808", true, LLONG_MIN},  // and the least
        {"9223372036854775808", false, 0},          // 19 digits, one past it
        {"-9223372036854775809", false, 0},
        {"10000000000000000000", false, 0},  // 20 digits
        {"-99999999999999999999", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"--1", false, 0},
        {"+1", false, 0},
        {"-+1", false, 0},
        {"1-", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"- 1", false, 0},
        {"-1\t", false, 0},
        {"1.0", false, 0},
        {"0x10", false, 0},
        {"-\xef\xbc\x91", false, 0},  // a "-" and a full-width "1" in UTF-8
    };
    for (const Case& c : cases) {
        long long value = -7;
        EXPECT_EQ(ParseSignedDecimal(c.text, value), c.read) << c.text;
        EXPECT_EQ(value, c.read ? c.value : -7) << c.text << ": a refused text leaves the value";
    }
    // The range is the type's, at either end.
    signed char small = 1;
    // std::from_chars treats signed char as an integer type, so "-128" is read as a number, not as
    // a character.
    EXPECT_TRUE(ParseSignedDecimal("-128", small));
    EXPECT_EQ(small, -128);
    EXPECT_FALSE(ParseSignedDecimal("128", small));
    EXPECT_EQ(small, -128);
}

TEST(AsciiClasses, KnowOnlyTheirOwnBytes) {
    // Each class beside the bytes next to its ranges, and bytes above 0x7F.
    struct Case {
        char c;
        bool letter, digit, blank;
    };
    const Case cases[] = {
        {'a', true, false, false},
        {'z', true, false, false},
        {'A', true, false, false},
        {'Z', true, false, false},
        {'`', false, false, false},
        {'{', false, false, false},
        {'@', false, false, false},
        {'[', false, false, false},
        {'0', false, true, false},
        {'9', false, true, false},
        {'/', false, false, false},
        {':', false, false, false},
        {' ', false, false, true},
        {'\t', false, false, true},
        {'\n', false, false, false},
        {'\r', false, false, false},
        {'\v', false, false, false},
        {'\0', false, false, false},
        {static_cast<char>(0xB1), false, false, false},  // a half-width kana byte
        {static_cast<char>(0xC1), false, false, false},  // 'A' with the high bit set
        {static_cast<char>(0xA0), false, false, false},  // a no-break space in Latin-1
    };
    for (const Case& c : cases) {
        // Printed as a number from 0 to 255, because a raw NUL, control byte or kana byte would be
        // unreadable in a failure message.
        const int byte = static_cast<unsigned char>(c.c);
        EXPECT_EQ(IsAsciiLetter(c.c), c.letter) << byte;
        EXPECT_EQ(IsAsciiDigit(c.c), c.digit) << byte;
        EXPECT_EQ(IsBlank(c.c), c.blank) << byte;
    }
}

TEST(TrimBlanks, DropsOnlySpacesAndTabsAtTheEnds) {
    // The bytes e3 80 80 are U+3000, the ideographic space, which is no blank here. Its literal is
    // split before the "a", which would otherwise be read as one more hexadecimal digit of the
    // escape.
    const std::pair<std::string, std::string> cases[] = {
        {"  a b\t", "a b"},
        {"\t\t", ""},
        {"", ""},
        {"a", "a"},
        {" \ta\t ", "a"},
        {"\na\r", "\na\r"},
        {"\xe3\x80\x80"
         "a",
         "\xe3\x80\x80"
         "a"},
        {"a  ", "a"},
        {"  a", "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrimBlanks(c.first), c.second) << c.first;
        EXPECT_EQ(TrimmedBlanks(c.first), c.second) << c.first;
    }
    // The view is a part of the text given, not a copy.
    const std::string text = " x ";
    // `text` is a named string because the view points into it and must not outlive it; one
    // leading blank is dropped, so the view starts at index 1.
    EXPECT_EQ(TrimBlanks(text).data(), text.data() + 1);
}

}  // namespace
