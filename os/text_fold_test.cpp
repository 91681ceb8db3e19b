// The folding of a search, on the platform's own data: every pair below is what a person would
// call the same letters, and must fold to the same bytes; the last rows must stay apart.
#include "os/text_fold.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Folded(const char* utf8) {
    std::string folded;
    AppendFolded(folded, utf8);
    return folded;
}

struct SamePair {
    const char* typed;
    const char* name;  // as it stands in a file name (UTF-8)
};

// u8 literals: the test's narrow literals are code page 932.
const SamePair kSame[] = {
    {u8"beyonce", u8"Beyoncé"},        // precomposed accent
    {u8"beyonce", u8"Beyonce\u0301"},  // the same accent as a combining mark
    {u8"BEYONCÉ", u8"beyoncé"},        // case of an accented letter
    {u8"joga", u8"Jóga"},
    {u8"bjork", u8"Björk"},
    {u8"nandu", u8"Ñandú"},
    {u8"sigur ros", u8"Sigur Rós"},
    {u8"αθηνα", u8"ΑΘΗΝΆ"},  // Greek with a tonos, upper case
    {u8"a", u8"Ａ"},         // full width
    {u8"abc123", u8"ＡＢＣ１２３"},
    {u8"カラオケ", u8"ｶﾗｵｹ"},  // half-width kana
    {u8"カ", u8"ガ"},          // the voicing mark is a mark
    {u8"fi", u8"ﬁ"},           // a ligature
    {u8"a b", u8"a\u3000b"},   // the ideographic space
    {u8"日本語の歌", u8"日本語の歌"},
    {u8"한국어", u8"한국어"},
    {u8"emoji 🎵", u8"EMOJI 🎵"},
};

TEST(TextFold, TypedAndListedFormsFoldAlike) {
    for (const SamePair& pair : kSame) {
        EXPECT_EQ(Folded(pair.typed), Folded(pair.name)) << pair.typed << " / " << pair.name;
    }
}

#ifndef _WIN32
// Where utf8proc goes further than the system's folding on Windows: a dash typed as a hyphen
// (lumped), and full case folding.
TEST(TextFold, DashesAndFullCaseFoldingOnLinux) {
    const SamePair kLinux[] = {
        {u8"motorhead - ace", u8"Motörhead – Ace"},
        {u8"strasse", u8"Straße"},
    };
    for (const SamePair& pair : kLinux) {
        EXPECT_EQ(Folded(pair.typed), Folded(pair.name)) << pair.typed << " / " << pair.name;
    }
}
#endif

TEST(TextFold, AsciiIsOnlyLowered) {
    EXPECT_EQ(Folded("Halo *?/..%&#243; [x]"), "halo *?/..%&#243; [x]");
    EXPECT_EQ(Folded(""), "");
}

TEST(TextFold, DifferentLettersStayApart) {
    const SamePair kApart[] = {
        {u8"o", u8"ø"},  // a letter of its own in Nordic names, not an o with a mark
        {u8"カ", u8"サ"},
        {u8"日本", u8"日木"},
        {u8"i", u8"l"},
    };
    for (const SamePair& pair : kApart) {
        EXPECT_NE(Folded(pair.typed), Folded(pair.name)) << pair.typed << " / " << pair.name;
    }
}

TEST(TextFold, TextThatIsNotUtf8KeepsItsBytesButAsciiCase) {
    // A Latin-1 "é" and a lone continuation byte: no character, so only A-Z change.
    EXPECT_EQ(Folded("Caf\xE9 \x80X"), "caf\xE9 \x80x");
}

TEST(TextFold, AppendsToWhatIsThere) {
    std::string folded = "x/";
    AppendFolded(folded, u8"É");
    EXPECT_EQ(folded, "x/e");
}

}  // namespace
