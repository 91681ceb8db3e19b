/*
 * Tests which language a response gets from the configured setting and the Accept-Language header.
 * A table of headers goes through PreferredLanguage and again through ChooseLanguage with an empty
 * setting, which equals no tag, so both must agree. A second table pairs settings with headers and
 * checks that a setting decides only when it is a whole tag. The functions under test depend on
 * their arguments alone, so rows need no set-up and may stand in any order.
 */
#include "html/accept_language.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// In the tables ja is also the answer when a header names nothing usable, and en the answer when
// it names only some other language.
constexpr Language ja = Language::kJapanese;
constexpr Language en = Language::kEnglish;

// Puts nothing between the copies, so a piece that is to be a header element of its own must bring
// its comma. "q=1.5;" has none: its 2,000 copies form a single element, whose range "q=1.5" is
// refused.
std::string Repeat(const std::string& piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

// One header and the language it must give. The header is handed on through c_str() as well, so a
// row must not hold a zero byte: the two calls would see different text.
struct HeaderCase {
    std::string header;
    Language expected;
    const char* why;
};

// Headers as browsers send them, and what a hand-made or hostile one may hold.
const HeaderCase kHeaderCases[] = {
    {"", ja, "empty: as if absent"},
    {"ja", ja, "Japanese alone"},
    {"en", en, "English alone"},
    {"ja,en;q=0.9", ja, "Japanese first"},
    {"en,ja;q=0.9", en, "English first"},
    {"ja-JP,ja;q=0.9,en-US;q=0.8,en;q=0.7", ja, "a Japanese browser"},
    {"en-US,en;q=0.9", en, "an English browser"},
    {"en-US,en;q=0.9,ja;q=0.8", en, "an English browser that also reads Japanese"},
    {"en, ja", ja, "equal weights: Japanese"},
    {"ja;q=0.5, en;q=0.5", ja, "equal weights below 1: Japanese"},
    {"en;q=0.6, ja;q=0.5", en, "English weighs more"},
    {"ja;q=0.001, en;q=0.002", en, "the smallest step counts"},
    {"fr", en, "only another language"},
    {"fr-CA, de;q=0.5, zh-Hant-TW;q=0.2", en, "only other languages"},
    {"fr, ja;q=0.1", ja, "another language, then Japanese"},
    {"fr, en;q=0.1", en, "another language, then English"},
    {"*", ja, "the wildcard names no language"},
    {"*, en;q=0.5", en, "the wildcard is passed over"},
    {"fr, *", en, "another language and the wildcard"},
    {"EN", en, "tags without regard to case"},
    {"En-gB", en, "a region in any case"},
    {"JA-jp", ja, "Japanese in capitals"},
    {"ja-JP-x-private", ja, "private use: Lookup cuts back to ja"},
    {"en-x-private;q=0.9, ja;q=0.8", en, "private use: Lookup cuts back to en"},
    {"en-Latn-US-1abc", en, "a variant with a digit"},
    {"english", en, "no prefix of en: another language"},
    {"jap", en, "no prefix of ja: another language"},
    {"en_US", ja, "not a range: names nothing"},
    {"en_US, fr", en, "a bad range beside another language"},
    {"en;q=1.5", ja, "weight above 1: the element is left out"},
    {"en;q=-1", ja, "negative weight"},
    {"en;q=0.0001", ja, "four decimals"},
    {"en;q=abc", ja, "weight that is no number"},
    {"en;q=", ja, "empty weight"},
    {"en;q=1.001", ja, "just above 1"},
    {"en;q=1.000", en, "1 with three zeros"},
    {"en;q=1.", en, "1 with its point"},
    {"ja;q=1.5, en", en, "the bad element alone is left out"},
    {"en;Q=0.7, ja;q=0.6", en, "the q in capitals"},
    {"en ; q=0.7 , ja;q=0.6", en, "blanks around the separators"},
    {"\ten;q=0.7\t,\tja;q=0.6", en, "tabs around the separators"},
    {"en;q = 0.7, ja;q=0.6", ja, "blanks inside the weight: left out"},
    {"en;q=0.9;q=0.8", ja, "two weights"},
    {"en;level=1", ja, "a parameter that is no weight"},
    {"en;", ja, "a separator without a weight"},
    {",,, en ,,", en, "empty elements"},
    {",", ja, "empty elements alone"},
    {"ja;q=0", en, "Japanese excluded"},
    {"en;q=0", ja, "English excluded"},
    {"ja;q=0, en;q=0", ja, "both excluded: the default"},
    {"en;q=0, fr", ja, "English excluded, another named"},
    {"ja;q=0, fr", en, "Japanese excluded, another named"},
    {"ja;q=0.000, *", en, "Japanese excluded, three zeros"},
    {"ja-JP;q=0, ja;q=0.5, en;q=0.4", ja, "a weight wins over an exclusion"},
    {"en-US-abcdefghi", ja, "a subtag of nine letters"},
    {"en--US", ja, "an empty subtag"},
    {"-en", ja, "a leading dash"},
    {"en-", ja, "a trailing dash"},
    {"1en", ja, "a digit first"},
    {"\xff\xfe", ja, "bytes that are no text"},
    {"en\xff", ja, "a range with a high byte"},
    {"ja\x01, en", en, "a control byte spoils its element only"},
    {"\x83\x41\x83\x43, en", en, "code page 932 beside English"},
    {std::string(10240, 'x'), ja, "10 KB of one word"},
    {Repeat("fr;q=0.5, ", 1000) + "en;q=0.6", en, "1,000 ranges, English last"},
    {Repeat("en-US-x-a;q=0.5,", 1000) + "ja", ja, "1,000 English ranges, Japanese last"},
    {Repeat("de;q=0.1,", 1200), en, "10 KB of another language"},
    {Repeat("q=1.5;", 2000), ja, "10 KB of weights"},
};

// Example of a row: in "ja-JP;q=0, ja;q=0.5, en;q=0.4" the first range marks Japanese as excluded,
// the second gives it 500 and English gets 400. Japanese wins, because exclusions count only when
// no language has a weight.
TEST(AcceptLanguage, HeaderTable) {
    for (const HeaderCase& c : kHeaderCases) {
        // EXPECT rather than ASSERT lets the remaining rows run after a failure. The message cuts
        // the header to 60 bytes, as some rows are 10 KB long.
        EXPECT_EQ(PreferredLanguage(c.header), c.expected)
            << c.why << ": " << c.header.substr(0, 60);
        EXPECT_EQ(ChooseLanguage("", c.header.c_str()), c.expected) << c.why;
    }
}

struct SettingCase {
    // Null stands for no setting at all and must act like a value that names no language.
    const char* setting;
    const char* header;  // null: the request has none
    Language expected;
};

// The setting is compared whole, without the cutting back that header ranges get: "en-US" as a
// setting is not "en", so the header "ja" decides. Likewise "en " is one byte too long, and
// without a header the default is left.
TEST(AcceptLanguage, TheSettingHoldsWhenItNamesALanguage) {
    const SettingCase cases[] = {
        {"", nullptr, ja},
        {nullptr, "en", en},
        {"ja", "en", ja},
        {"en", nullptr, en},
        {"en", "ja", en},
        {"EN", "ja", en},
        {"Ja", "en", ja},
        // Any other value is left to the header.
        {"fr", "en", en},
        {"fr", nullptr, ja},
        {"en ", nullptr, ja},
        {" en", "ja", ja},
        {"english", "ja", ja},
        {"en-US", "ja", ja},
        {"e", "en", en},
        {"\xff", "en", en},
    };
    for (const SettingCase& c : cases) {
        // A null pointer is printed as "(none)", which keeps it apart from an empty string in the
        // message.
        EXPECT_EQ(ChooseLanguage(c.setting, c.header), c.expected)
            << "setting " << (c.setting ? c.setting : "(none)") << ", header "
            << (c.header ? c.header : "(none)");
    }
}

}  // namespace
