// The strict JSON reader on texts: what it accepts, what it refuses, and its bounds.
#include "player/json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Json, ReadsEveryKindOfValue) {
    JsonValue value;
    // The blanks around the object are part of the test: Document skips them on both sides.
    ASSERT_TRUE(ParseJson(
        " {\"a\": [1, -2, 0, 2.5, 1e3, true, false, null, \"x\"], \"b\": {}, \"c\": []} ", value));
    ASSERT_EQ(value.kind, JsonValue::Kind::kObject);
    const JsonValue* a = value.Member("a");
    ASSERT_NE(a, nullptr);
    // An ASSERT, since the lines below index up to items[8] and would read past a shorter list.
    ASSERT_EQ(a->items.size(), 9u);
    EXPECT_TRUE(a->items[0].isInteger);
    EXPECT_EQ(a->items[0].integer, 1);
    EXPECT_EQ(a->items[1].integer, -2);
    EXPECT_TRUE(a->items[2].isInteger);
    // Not whole numbers, though 1e3 is one in value: never taken as an index.
    EXPECT_FALSE(a->items[3].isInteger);
    EXPECT_FALSE(a->items[4].isInteger);
    EXPECT_TRUE(a->items[5].boolean);
    EXPECT_EQ(a->items[6].kind, JsonValue::Kind::kBool);
    EXPECT_EQ(a->items[7].kind, JsonValue::Kind::kNull);
    EXPECT_EQ(a->items[8].text, "x");
    EXPECT_EQ(value.Member("b")->kind, JsonValue::Kind::kObject);
    EXPECT_EQ(value.Member("c")->kind, JsonValue::Kind::kArray);
    // A name that is missing and a value that is no object both answer null, so a caller needs no
    // check of the kind first.
    EXPECT_EQ(value.Member("d"), nullptr);
    EXPECT_EQ(a->Member("a"), nullptr);
}

TEST(Json, DecodesEscapesToUtf8) {
    const struct {
        const char* json;
        std::string text;
    } kCases[] = {
        {"\"a\\\"b\\\\c\\/d\"", "a\"b\\c/d"},
        {"\"\\b\\f\\n\\r\\t\"", "\b\f\n\r\t"},
        {"\"\\u0041\\u00e9\\u66f2\"", "A\xC3\xA9\xE6\x9B\xB2"},
        // A pair of surrogates is one character beyond the first plane.
        {"\"\\ud83c\\udfb5\"", "\xF0\x9F\x8E\xB5"},
        // Bytes that are no UTF-8 (a file name of an old system) are kept.
        {"\"\xff\xfe.ogg\"", "\xff\xfe.ogg"},
    };
    for (const auto& c : kCases) {
        JsonValue value;
        ASSERT_TRUE(ParseJson(c.json, value)) << c.json;
        EXPECT_EQ(value.text, c.text) << c.json;
    }
}

TEST(Json, RefusesWhatIsNotExactlyOneValue) {
    const char* const kCases[] = {
        "",
        " ",
        "{",
        "}",
        "[1,]",
        "[,1]",
        "{\"a\":1,}",
        "{\"a\" 1}",
        "{a:1}",
        "{\"a\":1}x",
        "1 2",
        "tru",
        "nul",
        "True",
        "01",
        "-",
        "1.",
        ".5",
        "1e",
        "+1",
        "0x10",
        "\"abc",
        "\"a\nb\"",
        "\"\\x\"",
        "\"\\u12\"",
        "\"\\ud83c\"",
        "\"\\udfb5\"",
        "\"\\ud83c\\u0041\"",
        "[1] [2]",
        "'a'",
        "{\"a\":1 \"b\":2}",
        "NaN",
    };
    for (const char* text : kCases) {
        JsonValue value;
        EXPECT_FALSE(ParseJson(text, value)) << text;
    }
}

TEST(Json, NestingIsBounded) {
    // Exactly kMostJsonDepth arrays, the innermost empty; `deeper` has one more. The same `value`
    // serves all three calls because ParseJson empties it first.
    const std::string deepest = std::string(kMostJsonDepth, '[') + std::string(kMostJsonDepth, ']');
    const std::string deeper = "[" + deepest + "]";
    JsonValue value;
    EXPECT_TRUE(ParseJson(deepest, value));
    EXPECT_FALSE(ParseJson(deeper, value));
    // Far deeper than any stack would take, answered without recursing that far.
    EXPECT_FALSE(ParseJson(std::string(1000000, '['), value));
}

TEST(Json, NumbersTooLargeForAnIndexAreNoIntegers) {
    JsonValue value;
    // Twenty digits are well-formed JSON, so the text is accepted and only isInteger tells that
    // the number did not fit. The second number is the least a 64-bit long long holds; its
    // magnitude alone would not fit, so a reader that negates at the end would lose it.
    ASSERT_TRUE(ParseJson("99999999999999999999", value));
    EXPECT_FALSE(value.isInteger);
    ASSERT_TRUE(ParseJson("-9223372036854775808", value));
    EXPECT_TRUE(value.isInteger);
}

TEST(Json, StringsAreWrittenSoThatTheyReadBack) {
    // The length 6 is given because a plain literal would end at its NUL. The last text holds
    // 0xFF, which must come back unchanged although it is not UTF-8.
    const std::string texts[] = {
        "", "plain", "q\"b\\s", std::string("nul\0in", 6), "\x01\x1f\n\t", "\xE6\x9B\xB2 \xff"};
    for (const std::string& text : texts) {
        const std::string json = JsonString(text);
        JsonValue value;
        ASSERT_TRUE(ParseJson(json, value)) << json;
        EXPECT_EQ(value.text, text) << json;
        EXPECT_EQ(json.find('\n'), std::string::npos) << "a line of its own";
    }
}

}  // namespace
