// Folding of UTF-8 text for a search that finds a name by what a person types: case, accents and
// width do not count where the Unicode data says two characters are the same letter.
#pragma once

#include <string>
#include <string_view>

// Appends to `folded` the folded form of the UTF-8 text `utf8`: compatibility forms taken to
// their plain letters (full-width "Ａ" is "A", half-width "ｶ" is "カ", the ideographic space a
// blank), letters case-folded (lower case), and marks taken off ("é", "E" with a combining
// accent and "É" all fold to "e"; a kana's voicing mark is a mark too, so "ガ" folds as "カ").
// Two texts a person would call the same fold to the same bytes, so a search compares folded
// texts byte for byte. Linux: utf8proc (NFKC, case fold, marks stripped, dashes and quotes
// lumped to ASCII); Windows: the system's own folding (FoldStringW, GetStringTypeW,
// LCMapStringEx). A text of ASCII bytes only has its capital letters lowered and nothing else
// changed, on both. A text that is not well-formed UTF-8 has only its ASCII letters lowered.
void AppendFolded(std::string& folded, std::string_view utf8);
