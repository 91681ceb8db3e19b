#include "os/wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct MatchCase {
    const char* pattern;
    const char* name;
    bool matches;
};

// Narrow literals are code page 932: "ア" is 0x83 0x41 (its trail byte is "A"), "ソ" is 0x83
// 0x5C and "表" 0x95 0x5C (trail byte "\"), "ｱ" is the single byte 0xB1.
const MatchCase kCases[] = {
    // "*.*" is every name.
    {"*.*", "a.mp3", true},
    {"*.*", "noext", true},
    {"*.*", ".", true},
    {"*.*", "..", true},
    {"*.*", ".hidden", true},
    {"*.*", "曲名", true},
    // "*": any run, none included.
    {"*", "anything at all", true},
    {"*", ".", true},
    {"*.mp3", ".mp3", true},
    {"*.mp3", "a.mp3", true},
    {"*.mp3", "a.mp3.txt", false},
    {"*.mp3", "a.mp3.mp3", true},
    {"a*b*c", "abc", true},
    {"a*b*c", "aXXbYYc", true},
    {"a*b*c", "aXXbYY", false},
    {"a*b*c", "acb", false},
    {"**x**", "x", true},
    {"*x", "xxxxy", false},
    {"a*", "a", true},
    {"a*", "", false},
    {"", "", true},
    {"", "a", false},
    // Only the whole pattern "*.*" is special: a dot elsewhere is a plain byte.
    {"a*.*", "abc", false},
    {"a*.*", "ab.c", true},
    {"*.", "noext", false},
    {"*.", "trailing.", true},
    // "?": exactly one character.
    {"?.mp3", "a.mp3", true},
    {"?.mp3", ".mp3", false},
    {"?.mp3", "ab.mp3", false},
    {"*.mp?", "a.mp3", true},
    {"*.mp?", "a.mp", false},
    {"*.mp?", "a.mpeg", false},
    {"*.m3u", "list.M3U", true},
    {"???", "abc", true},
    {"???", "ab", false},
    // ASCII letters fold, nothing else does.
    {"ABC.MP3", "abc.mp3", true},
    {"abc.mp3", "ABC.MP3", true},
    {"a.mp3", "a.mp4", false},
    {"[", "{", false},  // 0x5B and 0x7B differ by the case bit but are not letters
    {"@", "`", false},  // 0x40 and 0x60 likewise
    {"_", "\x7f", false},
    // A double-byte character is one character for "?" and "*".
    {"?.mp3", "曲.mp3", true},
    {"??.mp3", "曲.mp3", false},
    {"?", "ア", true},
    {"?", "ｱ", true},  // half-width katakana: a single byte
    {"??", "ｱｲ", true},
    {"曲*", "曲名.mp3", true},
    {"*名.mp3", "曲名.mp3", true},
    {"曲名.mp3", "曲名.MP3", true},
    // Trail bytes are never folded nor matched on their own.
    {"*a", "ア", false},  // 0x83 0x41: the trail byte is "A"
    {"*A", "ア", false},
    {"ア", "ア", true},
    {"\x83"
     "a",
     "ア", false},         // lead byte plus a lower-case "a" is a different character
    {"*\\", "表", false},  // the trail byte of "表" is "\"
    {"*\\", "ソ", false},
    {"表", "表", true},
    {"?\\", "ソ\\", true},
    // A lead byte at the very end has no trail byte: one character of its own.
    {"?", "\x83", true},
    {"a?", "a\x83", true},
    {"\x83", "\x83", true},
    // Other bytes exactly.
    {"a b.mp3", "a b.mp3", true},
    {"a b.mp3", "a  b.mp3", false},
    {"&<\".mp3", "&<\".mp3", true},
};

TEST(WildcardMatch, Table) {
    for (const MatchCase& c : kCases) {
        EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.matches)
            << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
    }
}

// A prepared pattern asked about every name of the table in turn answers each as the matcher
// does: looking at one name leaves nothing behind that changes the next answer.
TEST(WildcardPattern, OnePreparedPatternForManyNames) {
    for (const MatchCase& c : kCases) {
        const WildcardPattern prepared(c.pattern);
        for (const MatchCase& other : kCases) {
            EXPECT_EQ(prepared.Matches(other.name), WildcardMatch(c.pattern, other.name))
                << "pattern \"" << c.pattern << "\" name \"" << other.name << "\"";
        }
    }
}

// A pattern that sends a backtracking matcher into exponential time (it would not end in years)
// is answered at once.
TEST(WildcardMatch, ManyStarsDoNotBacktrackExponentially) {
    std::string pattern;
    for (int i = 0; i < 40; ++i) pattern += "*a";
    pattern += "*b";
    std::string name(2000, 'a');
    EXPECT_FALSE(WildcardMatch(pattern, name));
    EXPECT_TRUE(WildcardMatch(pattern, name + "b"));
}

}  // namespace
