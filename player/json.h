// A strict reader of JSON (RFC 8259) for the short replies a player sends: a whole text is one
// value, nothing before or after it but blanks; nesting is bounded; strings are handed out as
// their bytes with escapes decoded (\u escapes become UTF-8, a lone surrogate refuses the text).
// Bytes that are not UTF-8 inside a string are kept as they are, since a file name need not
// be UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Arrays and objects nested deeper than this refuse the text.
constexpr int kMostJsonDepth = 16;

struct JsonValue {
    enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
    Kind kind = Kind::kNull;
    bool boolean = false;
    // A number: whether it is a whole number that fits `integer`, and its value then.
    bool isInteger = false;
    long long integer = 0;
    std::string text;  // a string's bytes
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;  // in the text's order

    // The first member named `name` of an object, or null (also for any other kind).
    const JsonValue* Member(std::string_view name) const;
};

// Reads `text` whole into `value`. False for anything that is not exactly one JSON value
// (`value` may then hold part of it).
bool ParseJson(std::string_view text, JsonValue& value);

// `text` as a JSON string, quotes included: '"', '\\' and control characters escaped, every
// other byte as it is.
std::string JsonString(std::string_view text);
