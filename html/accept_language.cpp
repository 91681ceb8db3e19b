#include "html/accept_language.h"

#include <cstddef>

#include "os/ascii.h"

namespace {

// A weight in thousandths; kBadWeight for one that is not a qvalue.
constexpr int kBadWeight = -1;
constexpr int kFullWeight = 1000;

// A basic language range: "*", or 1 to 8 letters, then any number of "-" and 1 to 8 letters or
// digits.
bool IsLanguageRange(std::string_view range) {
    if (range == "*")
        return true;
    std::size_t subtag = 0;  // length of the subtag so far
    bool first = true;
    for (char c : range) {
        if (c == '-') {
            if (subtag == 0)
                return false;
            subtag = 0;
            first = false;
            continue;
        }
        if (!(IsAsciiLetter(c) || (!first && IsAsciiDigit(c))) || ++subtag > 8)
            return false;
    }
    return subtag > 0;
}

// "0" or "1", optionally followed by "." and up to three digits, at most 1: its thousandths.
int ParseQvalue(std::string_view text) {
    if (text.empty() || (text[0] != '0' && text[0] != '1'))
        return kBadWeight;
    int value = (text[0] - '0') * kFullWeight;
    if (text.size() == 1)
        return value;
    if (text[1] != '.' || text.size() > 5)
        return kBadWeight;
    // Thousandths, hundredths or tenths by the count of digits; "1." and "0." have none.
    const std::string_view digits = text.substr(2);
    static const int kScale[] = {0, 100, 10, 1};
    int fraction = 0;
    if (!digits.empty() && !ParseDecimal(digits, fraction))
        return kBadWeight;
    value += fraction * kScale[digits.size()];
    return value > kFullWeight ? kBadWeight : value;
}

// The weight of an element from what follows its range: nothing (full weight), or ";" and
// "q=" with a qvalue, blanks allowed around the ";" and the "q" in either case. kBadWeight for
// anything else.
int ParseWeight(std::string_view rest) {
    if (rest.empty())
        return kFullWeight;
    if (rest[0] != ';')
        return kBadWeight;
    rest = TrimBlanks(rest.substr(1));
    if (rest.size() < 2 || FoldAscii(static_cast<unsigned char>(rest[0])) != 'Q' || rest[1] != '=')
        return kBadWeight;
    return ParseQvalue(rest.substr(2));
}

// Whether Lookup reaches `tag` from `range` by cutting subtags off the range's end (a singleton
// left at the end goes with the subtag after it): so when the range is the tag or begins with
// the tag and "-".
bool LookupReaches(std::string_view range, std::string_view tag) {
    if (range.size() < tag.size() || !EqualFoldingAscii(range.substr(0, tag.size()), tag))
        return false;
    return range.size() == tag.size() || range[tag.size()] == '-';
}

}  // namespace

Language PreferredLanguage(std::string_view header) {
    int best[kLanguageCount];  // the highest weight that reaches each language, or kBadWeight
    bool excluded[kLanguageCount] = {};
    for (int& weight : best) weight = kBadWeight;
    bool namesOther = false;  // a range of some weight that reaches none of the table

    while (!header.empty()) {
        std::size_t comma = header.find(',');
        if (comma == std::string_view::npos)
            comma = header.size();
        const std::string_view element = TrimBlanks(header.substr(0, comma));
        header.remove_prefix(comma < header.size() ? comma + 1 : comma);

        const std::size_t semicolon = element.find(';');
        const std::string_view range = TrimBlanks(element.substr(0, semicolon));
        if (!IsLanguageRange(range) || range == "*")
            continue;
        const int weight = ParseWeight(
            semicolon == std::string_view::npos ? std::string_view() : element.substr(semicolon));
        if (weight == kBadWeight)
            continue;
        bool reached = false;
        for (std::size_t i = 0; i < kLanguageCount; ++i) {
            if (!LookupReaches(range, LanguageTag(static_cast<Language>(i))))
                continue;
            reached = true;
            if (weight == 0)
                excluded[i] = true;
            else if (weight > best[i])
                best[i] = weight;
        }
        if (!reached && weight > 0)
            namesOther = true;
    }

    // The table's order breaks a tie, so the default wins one.
    std::size_t winner = kLanguageCount;
    for (std::size_t i = 0; i < kLanguageCount; ++i) {
        if (best[i] > 0 && (winner == kLanguageCount || best[i] > best[winner]))
            winner = i;
    }
    if (winner != kLanguageCount)
        return static_cast<Language>(winner);
    const bool fallbackExcluded = excluded[static_cast<std::size_t>(kFallbackLanguage)];
    const bool defaultExcluded = excluded[static_cast<std::size_t>(kDefaultLanguage)];
    if ((namesOther || defaultExcluded) && !fallbackExcluded)
        return kFallbackLanguage;
    return kDefaultLanguage;
}

Language ChooseLanguage(const char* setting, const char* acceptLanguage) {
    if (setting) {
        for (std::size_t i = 0; i < kLanguageCount; ++i) {
            const Language language = static_cast<Language>(i);
            if (EqualFoldingAscii(setting, LanguageTag(language)))
                return language;
        }
    }
    return acceptLanguage ? PreferredLanguage(acceptLanguage) : kDefaultLanguage;
}
