// The matcher against a plain reading of its contract, on many random patterns and names: its
// shortcuts (a leading "*" with a literal or "?" tail) must find what the rules find.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>

#include "os/wildcard.h"

namespace {

std::size_t CharLength(const std::string& s, std::size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    return lead && i + 1 < s.size() ? 2 : 1;
}

char Fold(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The rules, character by character, trying every place for each "*" (exponential, which
// the short texts here allow).
bool Rules(const std::string& p, std::size_t i, const std::string& n, std::size_t j) {
    if (i == p.size())
        return j == n.size();
    if (p[i] == '*') {
        for (std::size_t k = j;; k += CharLength(n, k)) {
            if (Rules(p, i + 1, n, k))
                return true;
            if (k >= n.size())
                return false;
        }
    }
    if (j == n.size())
        return false;
    std::size_t pLength = CharLength(p, i), nLength = CharLength(n, j);
    if (p[i] == '?')
        return Rules(p, i + 1, n, j + nLength);
    if (pLength != nLength)
        return false;
    bool same = pLength == 2 ? p[i] == n[j] && p[i + 1] == n[j + 1] : Fold(p[i]) == Fold(n[j]);
    return same && Rules(p, i + pLength, n, j + nLength);
}

bool ByTheRules(const std::string& pattern, const std::string& name) {
    return pattern == "*.*" || Rules(pattern, 0, name, 0);
}

std::string Show(const std::string& s) {
    std::string out;
    const char* digits = "0123456789ABCDEF";
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

}  // namespace

TEST(WildcardMatch, AgreesWithTheCharacterRulesOnRandomTexts) {
    // Lead bytes (0x81, 0x83, 0xE0, 0xFC), trail bytes that are also ASCII letters or "\",
    // a single-byte kana (0xB1), letters of both cases and the dot.
    const unsigned char kNameBytes[] = {'a',  'A',  'm',  'P',  '3',  '.',  0x81, 0x83,
                                        0xE0, 0xFC, 0x40, 0x5C, 0x61, 0x41, 0xB1, 0x9F};
    std::mt19937 random(20261220);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    int mismatches = 0;
    for (int run = 0; run < 200000 && mismatches < 5; ++run) {
        std::string pattern = pick(4) != 0 ? "*" : "";
        for (std::size_t i = pick(6); i > 0; --i) {
            std::size_t k = pick(sizeof kNameBytes + 3);
            pattern += k < sizeof kNameBytes ? static_cast<char>(kNameBytes[k]) : "?*?"[k % 3];
        }
        std::string name;
        for (std::size_t i = pick(12); i > 0; --i)
            name += static_cast<char>(kNameBytes[pick(sizeof kNameBytes)]);
        bool expected = ByTheRules(pattern, name);
        if (WildcardMatch(pattern, name) != expected) {
            ++mismatches;
            ADD_FAILURE() << "pattern " << Show(pattern) << "name " << Show(name) << "expected "
                          << expected;
        }
    }
}
