#include "os/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct QuoteCase {
    const wchar_t* argument;
    const wchar_t* quoted;
};

// What the Microsoft C runtime reads back as exactly the argument.
const QuoteCase kQuoteCases[] = {
    {L"winamp.exe", L"winamp.exe"},
    {L"c:\\a.mp3", L"c:\\a.mp3"},
    {L"--fs", L"--fs"},
    // Backslashes only count before a quote: an unquoted word keeps them all.
    {L"c:\\music\\", L"c:\\music\\"},
    {L"\\\\server\\share", L"\\\\server\\share"},
    {L"", L"\"\""},
    {L"with blank.mp3", L"\"with blank.mp3\""},
    {L"two  blanks", L"\"two  blanks\""},
    {L" lead", L"\" lead\""},
    {L"tab\there", L"\"tab\there\""},
    {L"a\"b", L"\"a\\\"b\""},
    {L"\"", L"\"\\\"\""},
    {L"a\\\"b", L"\"a\\\\\\\"b\""},
    {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
    // Backslashes before the closing quote are doubled, others are not.
    {L"c:\\with blank\\", L"\"c:\\with blank\\\\\""},
    {L"c:\\x y\\\\", L"\"c:\\x y\\\\\\\\\""},
    {L"c:\\a b\\c", L"\"c:\\a b\\c\""},
    // Characters outside ASCII pass untouched; in UTF-16 none of them holds a backslash, while
    // in code page 932 "表" (0x95 0x5C) would end in one.
    {L"c:\\\u66f2 \u8868", L"\"c:\\\u66f2 \u8868\""},
    {L"\u8868", L"\u8868"},
    // Characters the command interpreter cares about mean nothing to the C runtime.
    {L"a&b|c<d>e^f%g!h(i)", L"a&b|c<d>e^f%g!h(i)"},
};

TEST(QuoteArgumentTest, QuotesOnlyWhereTheRuntimeWouldSplitOrLoseCharacters) {
    for (const QuoteCase& c : kQuoteCases) {
        EXPECT_EQ(QuoteArgument(c.argument), c.quoted) << std::wstring(c.argument).size();
    }
}

// The reader of the C runtime (arguments after the first), for checking that what is written
// reads back as what was meant.
std::vector<std::wstring> ParseLikeTheRuntime(const std::wstring& line) {
    std::vector<std::wstring> arguments;
    std::size_t i = 0;
    for (;;) {
        while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
        if (i >= line.size())
            break;
        std::wstring argument;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != L' ' && line[i] != L'\t'))) {
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == L'\\') {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == L'"') {
                argument.append(backslashes / 2, L'\\');
                if (backslashes % 2) {
                    argument += L'"';
                } else if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
                    argument += L'"';
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                argument.append(backslashes, L'\\');
                if (i < line.size() && (quoted || (line[i] != L' ' && line[i] != L'\t'))) {
                    argument += line[i++];
                }
            }
        }
        arguments.push_back(argument);
    }
    return arguments;
}

TEST(MakeCommandLineTest, JoinsWithSingleBlanksAndReadsBackArgumentForArgument) {
    // With player path "winamp.exe", no option words and the default folder, two selected files.
    EXPECT_EQ(MakeCommandLine({L"winamp.exe", L"c:\\a.mp3", L"c:\\b.mp3"}),
              L"winamp.exe c:\\a.mp3 c:\\b.mp3");
    EXPECT_EQ(MakeCommandLine({L"winamp.exe"}), L"winamp.exe");
    EXPECT_EQ(MakeCommandLine({}), L"");

    std::vector<std::wstring> tricky;
    for (const QuoteCase& c : kQuoteCases) tricky.push_back(c.argument);
    const std::wstring line = MakeCommandLine(tricky);
    EXPECT_EQ(ParseLikeTheRuntime(line), tricky);
}

TEST(IsBatchFileTest, LooksAtTheEndOnlyInAnyLetterCase) {
    EXPECT_TRUE(IsBatchFile(L"c:\\p\\play.bat"));
    EXPECT_TRUE(IsBatchFile(L"PLAY.CMD"));
    EXPECT_TRUE(IsBatchFile(L"x.Bat"));
    EXPECT_FALSE(IsBatchFile(L"play.exe"));
    EXPECT_FALSE(IsBatchFile(L"play.com"));
    EXPECT_FALSE(IsBatchFile(L"c:\\bat\\play"));
    EXPECT_FALSE(IsBatchFile(L"play.bat.exe"));
    EXPECT_FALSE(IsBatchFile(L"bat"));
    EXPECT_FALSE(IsBatchFile(L""));
}

TEST(SafeForBatchFileTest, RefusesEveryCharacterTheInterpreterTreatsSpecially) {
    EXPECT_TRUE(SafeForBatchFile({}));
    EXPECT_TRUE(SafeForBatchFile({L"c:\\music\\with blank.mp3", L"--fs", L"\u66f2.mp3", L""}));
    for (const wchar_t* bad : {L"a&b", L"a|b", L"a<b", L"a>b", L"a^b", L"%PATH%", L"a!b", L"(a",
                               L"a)", L"a\"b", L"a\rb", L"a\nb"}) {
        EXPECT_FALSE(SafeForBatchFile({L"c:\\ok.mp3", bad})) << std::wstring(bad).size();
    }
}

}  // namespace
