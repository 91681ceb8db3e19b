#include "html/html_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char* what;
    std::string text;
    std::string escaped;
};

// A reference that is a character of a name goes over as it is; every other "&" is text.
TEST(HtmlEscape, ReferencesOfNamesGoOverAsTheyAre) {
    const Case cases[] = {
        {"plain", "a<b>\"c\"&d", "a&lt;b&gt;&quot;c&quot;&amp;d"},
        {"Japanese keeps its bytes", "曲&表", "曲&amp;表"},
        {"a character the code page lacks", "Caf&#233;", "Caf&#233;"},
        {"beyond the first plane", "&#127925;", "&#127925;"},
        {"a held character's reference is text", "&#47;&#26354;", "&amp;#47;&amp;#26354;"},
        {"NUL, line feed, surrogate, too large", "&#0;&#10;&#55296;&#1114112;",
         "&amp;#0;&amp;#10;&amp;#55296;&amp;#1114112;"},
        {"unterminated and leading zero", "&#233&#0233;", "&amp;#233&amp;#0233;"},
        {"an entity is text", "&amp;", "&amp;amp;"},
        {"eight digits", "&#12345678;", "&amp;#12345678;"},
        {"stand-in of a stray byte in a value", "bad&#63487;", "bad&#63487;"},
        {"at the very end", "x&#", "x&amp;#"},
    };
    for (const Case& c : cases) {
        std::string out;
        AppendHtmlEscaped(out, c.text);
        EXPECT_EQ(out, c.escaped) << c.what;
    }
}

TEST(HtmlEscape, ACaptionShowsAStrayByteAsTheReplacementMark) {
    std::string out;
    AppendHtmlShown(out, "bad&#63487;&#233;<");
    EXPECT_EQ(out, "bad&#65533;&#233;&lt;");
}

}  // namespace
