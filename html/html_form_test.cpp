/*
 * Tests how a posted form body becomes a table of names and values, from the decoding of one
 * escape up to the read from standard input. One table of bodies runs through ParseForm with a
 * buffer of the test's own, then through ReadForm, with the body served from a temporary file as
 * stdin and its length in CONTENT_LENGTH. The ReadForm tests also replace the allocation function
 * by a counting one, which shows whether a length was refused before any buffer was asked for.
 * Stdin, the environment and the allocation hook belong to the whole process, so these tests
 * cannot run side by side in one process.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "html/html_out.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A null value removes the variable. ReadForm tells that from a length of 0: it returns -1 for the
// first and 0 for the second.
void SetVariable(const char* name, const char* value) {
#ifdef _WIN32
    // An empty value removes the variable there; no test needs an empty CONTENT_LENGTH.
    _putenv_s(name, value ? value : "");
#else
    if (value) {
        // The 1 makes setenv replace an existing value; with 0, a CONTENT_LENGTH inherited from
        // the calling environment would stay in force.
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
#endif
}

// Serves one request body on standard input and CONTENT_LENGTH in the environment, as a web
// server does, for the lifetime of the object.
class RequestInput {
public:
    // The length is passed apart from the body so that a test can announce more or less than is
    // there, or nothing at all with null.
    RequestInput(const std::string& body, const char* contentLength) {
        // The running test's name makes the path, so an object can be made only inside a test. Two
        // alive at once in the same test would share one file; the loops avoid this by ending each
        // object with its row.
        m_path = testing::TempDir() + "tunlet_form_body_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name();
        // Binary mode here and in the freopen below keeps Windows from translating line ends, so
        // the CR LF pairs reach ReadForm as written and the byte count matches the announced
        // length.
        std::FILE* f = std::fopen(m_path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(body.data(), 1, body.size(), f);
            // Closing writes out what is still buffered; the file is opened again for reading
            // right after.
            std::fclose(f);
        }
        // Reopening stdin itself is what lets ReadForm's fread see the body. It also drops unread
        // bytes and the end-of-file state left by the row before.
        EXPECT_NE(std::freopen(m_path.c_str(), "rb", stdin), nullptr);
        SetVariable("CONTENT_LENGTH", contentLength);
    }
    ~RequestInput() {
        SetVariable("CONTENT_LENGTH", nullptr);
        // Let go of the file first, so that it can be removed on every platform.
#ifdef _WIN32
        std::freopen("NUL", "rb", stdin);
#else
        std::freopen("/dev/null", "rb", stdin);
#endif
        std::remove(m_path.c_str());
    }

private:
    std::string m_path;
};

// Copies the table into strings so that it compares by content, not by pointer. Each copy ends at
// the first zero byte, as for any C string reader, so "a=%zzb" shows an empty value although "b"
// follows in the buffer.
Pairs TableOf(const CHtmlOut& html) {
    Pairs pairs;
    for (int i = 0; i < html.FormPairCount(); ++i) {
        pairs.emplace_back(html.FormName(i), html.FormValue(i));
    }
    return pairs;
}

// For n = 2 the body is "k0=v0&k1=v1". The names all differ, so none of them is renumbered as a
// run.
std::string ManyPairs(int n) {
    std::string body;
    for (int i = 0; i < n; ++i) {
        if (i)
            body += '&';
        body += "k" + std::to_string(i) + "=v" + std::to_string(i);
    }
    return body;
}

Pairs ManyPairsTable(int n) {
    Pairs pairs;
    for (int i = 0; i < n; ++i) {
        pairs.emplace_back("k" + std::to_string(i), "v" + std::to_string(i));
    }
    return pairs;
}

// A body and the pairs it must give, in body order and with runs already numbered. Both ParseForm
// and ReadForm use these rows, so a body here must hold no CR LF pair and no value with "<!--#",
// which ReadForm alone changes.
struct FormCase {
    const char* what;
    std::string body;
    Pairs expected;
};

// A row worth tracing is "a=%&b=1": the escape takes the two bytes after "%" whatever they are, so
// "&" counts as 0 and "b" as 11. The value is byte 0x0B followed by "=1", and no second pair
// begins. The row with a zero byte gives its length, 8, because a string made from the bare
// literal would stop at that byte.
const std::vector<FormCase>& FormCases() {
    static const std::vector<FormCase> cases = {
        {"two pairs", "a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"= inside a value", "a=b=c", {{"a", "b=c"}}},
        {"& inside a name", "a&b=1", {{"a&b", "1"}}},
        {"& opening a pair", "&x=1", {{"&x", "1"}}},
        {"&& between pairs", "a=1&&b=2", {{"a", "1"}, {"&b", "2"}}},
        {"= opening the body", "=abc", {}},
        {"= opening a pair", "a=1&=2", {{"a", "1"}}},
        {"name without =", "a=1&b", {{"a", "1"}}},
        {"empty value", "a=", {{"a", ""}}},
        {"escapes and plus", "a=%41%62+c", {{"a", "Ab c"}}},
        {"%3D in a name", "a%3Db=1", {{"a=b", "1"}}},
        {"%26 in a value", "a=1%26b=2", {{"a", "1&b=2"}}},
        {"+ in a name", "a+b=1", {{"a b", "1"}}},
        {"lower-case escape", "a=%4a%4A", {{"a", "JJ"}}},
        {"%zz is the byte 0", "a=%zzb&c=1", {{"a", ""}, {"c", "1"}}},
        {"cut escape at the end", "a=%4", {{"a", "@"}}},
        {"lone % at the end", "a=x%", {{"a", "x"}}},
        {"escape swallows a separator", "a=%4&b=1", {{"a", "@b=1"}}},
        {"escape swallows two", "a=%&b=1", {{"a", "\x0b=1"}}},
        {"bytes above 0x7F pass",
         "a=\x89\xb9\x8a\x79&b=%95%5C",
         {{"a", "\x89\xb9\x8a\x79"}, {"b", "\x95\\"}}},
        {"blanks kept", "+a+=++b+", {{" a ", "  b "}}},
        {"FILE three times",
         "FILE=x&FILE=y&FILE=z&PLAY=1",
         {{"FILE0", "x"}, {"FILE1", "y"}, {"FILE2", "z"}, {"PLAY", "1"}}},
        {"FILE once", "FILE=x&PLAY=1", {{"FILE", "x"}, {"PLAY", "1"}}},
        {"runs back to back",
         "F=1&F=2&G=3&G=4&G=5&H=6&H=7",
         {{"F0", "1"},
          {"F1", "2"},
          {"G0", "3"},
          {"G1", "4"},
          {"G2", "5"},
          {"H0", "6"},
          {"H1", "7"}}},
        {"runs apart",
         "A=1&A=2&B=3&A=4&A=5",
         {{"A0", "1"}, {"A1", "2"}, {"B", "3"}, {"A0", "4"}, {"A1", "5"}}},
        {"case makes no run", "A=1&a=2", {{"A", "1"}, {"a", "2"}}},
        {"numbered name beside a posted one",
         "FILE0=q&FILE=a&FILE=b",
         {{"FILE0", "q"}, {"FILE0", "a"}, {"FILE1", "b"}}},
        {"run compared as decoded", "A%41=1&AA=2", {{"AA0", "1"}, {"AA1", "2"}}},
        {"run of twelve",
         "F=a&F=b&F=c&F=d&F=e&F=f&F=g&F=h&F=i&F=j&F=k&F=l",
         {{"F0", "a"},
          {"F1", "b"},
          {"F2", "c"},
          {"F3", "d"},
          {"F4", "e"},
          {"F5", "f"},
          {"F6", "g"},
          {"F7", "h"},
          {"F8", "i"},
          {"F9", "j"},
          {"F10", "k"},
          {"F11", "l"}}},
        {"40 pairs give the first 32", ManyPairs(40), ManyPairsTable(32)},
        {"32 pairs then a name without =", ManyPairs(32) + "&tail", ManyPairsTable(32)},
        {"NUL ends the walk", std::string("a=1\0&b=2", 8), {{"a", "1"}}},
        {"%00 ends only its text", "a=1%002&b=3", {{"a", "1"}, {"b", "3"}}},
    };
    return cases;
}

// Length plus one is enough because each body byte yields at most one byte: "=" and "&" as
// separators become terminators in place, escapes shrink, and one final terminator is added.
// "a=1&b=2" has 7 bytes and fills 8.
TEST(ParseForm, DecodesEveryCaseIntoABufferOfBodyLengthPlusOne) {
    for (const FormCase& c : FormCases()) {
        SCOPED_TRACE(c.what);
        // Measured with strlen, not size(), since ParseForm stops at a zero byte. For the 8-byte
        // body with one inside, the length is 3 and the guard starts right after the fourth byte.
        const std::size_t length = std::strlen(c.body.c_str());
        // Guard bytes past the decode buffer show a decoder that writes beyond length + 1.
        std::vector<char> buffer(length + 1 + 16, '\x5a');
        CHtmlOut html;
        // The table keeps pointers into the buffer, so the buffer must live as long as the table
        // is read.
        const int count = html.ParseForm(c.body.c_str(), buffer.data());
        EXPECT_EQ(count, static_cast<int>(c.expected.size()));
        EXPECT_EQ(TableOf(html), c.expected);
        EXPECT_EQ(std::string(buffer.data() + length + 1, 16), std::string(16, '\x5a'));
    }
}

// The third name differs from the run only in its last letter, after 300 equal ones. It must stay
// out of the run and keep its name, which a comparison of a shortened prefix would miss.
TEST(ParseForm, NumbersRunsOfLongNamesWithoutCuttingThem) {
    const std::string name(300, 'n');
    const std::string body = name + "=1&" + name + "=2&" + name + "x=3";
    std::vector<char> buffer(body.size() + 1);
    CHtmlOut html;
    ASSERT_EQ(html.ParseForm(body.c_str(), buffer.data()), 3);
    // The parentheses around the expected value keep the macro from splitting it at the commas
    // inside the braces.
    EXPECT_EQ(TableOf(html), (Pairs{{name + "0", "1"}, {name + "1", "2"}, {name + "x", "3"}}));
    EXPECT_STREQ(html.GetFormValue((name + "1").c_str()), "2");
}

// Two separate runs of "A" both start again at 0, so A0 and A1 occur twice. The lookup goes from
// the front and returns the first: "1" and "2", never "4" and "5".
TEST(ParseForm, GetFormValueMatchesExactlyAndAnswersNullWhenAbsent) {
    const std::string body = "A=1&A=2&B=3&A=4&A=5&e=&EXT=x";
    std::vector<char> buffer(body.size() + 1);
    CHtmlOut html;
    EXPECT_EQ(html.GetFormValue("A"), nullptr);  // an empty table
    html.ParseForm(body.c_str(), buffer.data());
    EXPECT_STREQ(html.GetFormValue("A0"), "1");
    EXPECT_STREQ(html.GetFormValue("A1"), "2");
    // Numbering replaces the posted name, so a plain "A" is no longer in the table.
    EXPECT_EQ(html.GetFormValue("A"), nullptr);
    // An empty value is an empty string, not null; callers can tell a field left blank from one
    // that was not posted.
    ASSERT_NE(html.GetFormValue("e"), nullptr);
    EXPECT_STREQ(html.GetFormValue("e"), "");
    EXPECT_EQ(html.GetFormValue("ext"), nullptr);
    EXPECT_EQ(html.GetFormValue("EX"), nullptr);
    EXPECT_STREQ(html.GetFormValue("EXT"), "x");
}

// A byte that is no digit gives 0, the same as "0", so a malformed escape still decodes to
// something: "%4g" becomes 0x40.
TEST(HexDigit, KnowsOnlyTheTwentyTwoDigits) {
    // The neighbours of each digit range, and bytes above 0x7F that a locale might call digits.
    const std::pair<int, int> cases[] = {
        {'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'/', 0},
        {':', 0},  {'`', 0},  {'g', 0},  {'@', 0},  {'G', 0},  {0, 0},    {0xB2, 0},
        {0xB9, 0}, {0xC1, 0}, {0xE1, 0}, {0xFF, 0}, {-1, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(CHtmlOut::HexDigit(c.first), c.second) << c.first;
}

// The pointer is passed by reference and moves over what was used. With "4" only one byte is left:
// the high half is 4, the low half stays 0, and the pointer stops on the terminator. Moving beyond
// it would send ParseForm past the end of the body.
TEST(DecodeEscape, TakesTwoBytesWhateverTheyAreAndNeverPassesTheEnd) {
    struct Case {
        const char* after;  // the text after the "%"
        char byte;
        std::size_t taken;
    };
    const Case cases[] = {
        {"41", 'A', 2},  {"7e", '~', 2},     {"4", '\x40', 1},  {"", '\0', 0},
        {"zz", '\0', 2}, {"4+x", '\x40', 2}, {"+4", '\x04', 2}, {"414", 'A', 2},
    };
    for (const Case& c : cases) {
        const char* p = c.after;
        EXPECT_EQ(CHtmlOut::DecodeEscape(p), c.byte) << c.after;
        EXPECT_EQ(static_cast<std::size_t>(p - c.after), c.taken) << c.after;
    }
}

// The result is a flag, not a count, so two openers still give 1. In "<<!--#!--#" the first "#"
// becomes a blank, and the "!--#" behind it has no "<" directly before it, so it is no opener.
TEST(DisarmSsi, TurnsEveryOpenerAndKeepsTheLength) {
    struct Case {
        const char* text;
        const char* expected;
        int result;
    };
    const Case cases[] = {
        {"", "", 0},
        {"<!-- x -->", "<!-- x -->", 0},
        {"<!--#include file=x-->", "<!-- include file=x-->", 1},
        {"<!--#<!--#exec", "<!-- <!-- exec", 1},
        {"<<!--#!--#", "<<!-- !--#", 1},
        {"a<!--#b<!--#", "a<!-- b<!-- ", 1},
        {"<!--", "<!--", 0},
    };
    for (const Case& c : cases) {
        // Works on a copy because DisarmSsi writes into its argument and a string literal must not
        // be changed.
        std::string text = c.text;
        EXPECT_EQ(CHtmlOut::DisarmSsi(&text[0]), c.result) << c.text;
        EXPECT_EQ(text, c.expected);
    }
}

// Fails the Nth call (counting from 1) of the allocation seam, and every call asking for more
// than g_failAbove bytes; remembers the size of the last request.
int g_allocCalls = 0;
// Calls are numbered from 1, so 0 fails none of them.
int g_failCall = 0;
// The largest size_t value: no request can be above it, so by default size is no reason to fail.
std::size_t g_failAbove = static_cast<std::size_t>(-1);
std::size_t g_lastSize = 0;
// Has the signature of std::realloc, which it stands in for. ReadForm passes a null block, for
// which realloc allocates afresh. A call that is made to fail is counted too.
void* CountingRealloc(void* block, std::size_t size) {
    ++g_allocCalls;
    g_lastSize = size;
    if (g_allocCalls == g_failCall || size > g_failAbove)
        return nullptr;
    return std::realloc(block, size);
}

// Installs the counting allocator for each ReadForm test. The counters are globals that outlive a
// test, so SetUp resets them.
class ReadFormTest : public testing::Test {
protected:
    void SetUp() override {
        g_allocCalls = 0;
        g_failCall = 0;
        g_failAbove = static_cast<std::size_t>(-1);
        CHtmlOut::s_realloc = CountingRealloc;
    }
    // Runs after a failed assertion as well, so the counting function does not stay installed for
    // later tests.
    void TearDown() override { CHtmlOut::s_realloc = &std::realloc; }
};

// After the shared rows come those that depend on ReadForm's order of steps: CR LF pairs are
// joined in the raw body, then the body is decoded, then openers in values are disarmed. So
// "%0D%0A" keeps both bytes, while "%3C!--%23x" is caught although the raw body shows no opener.
TEST_F(ReadFormTest, DecodesTheBodyAndDisarmsValues) {
    for (const FormCase& c : FormCases()) {
        SCOPED_TRACE(c.what);
        // size() counts a zero byte and what follows it, so the whole body is announced and read,
        // and it is ParseForm that stops at the zero.
        RequestInput input(c.body, std::to_string(c.body.size()).c_str());
        CHtmlOut html;
        EXPECT_EQ(html.ReadForm(), static_cast<int>(c.expected.size()));
        EXPECT_EQ(TableOf(html), c.expected);
    }
    struct Case {
        const char* what;
        std::string body;
        Pairs expected;
    };
    const Case cases[] = {
        {"opener made by escapes", "a=%3C!--%23x", {{"a", "<!-- x"}}},
        {"opener in a name is kept", "<!--%23=<!--#", {{"<!--#", "<!-- "}}},
        {"CR LF becomes LF, a lone CR stays",
         "a=1\r\n2&b=x\r&c=\r\r\n",
         {{"a", "1\n2"}, {"b", "x\r"}, {"c", "\r\n"}}},
        {"escaped CR LF stays", "a=%0D%0A", {{"a", "\r\n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RequestInput input(c.body, std::to_string(c.body.size()).c_str());
        CHtmlOut html;
        EXPECT_EQ(html.ReadForm(), static_cast<int>(c.expected.size()));
        EXPECT_EQ(TableOf(html), c.expected);
    }
}

// Negative results tell the failures apart: -1 no length, -2 a negative one, -3 too large or no
// memory. The number of digits does not matter, only the value: 23 digits that amount to 3 are
// read. "- 5" gives 0, since a blank after the sign ends the number before it starts.
TEST_F(ReadFormTest, ReadsContentLengthWithoutOverflow) {
    struct Case {
        const char* contentLength;  // null: the variable is not set
        std::string body;
        int result;
        Pairs expected;
        // Two for a body that is read, one buffer for the raw bytes and one for the decoded text;
        // 0 when the length alone settles the result.
        int allocations;
    };
    const Case cases[] = {
        {nullptr, "a=1", -1, {}, 0},
        {"0", "a=1", 0, {}, 0},
        {"abc", "a=1", 0, {}, 0},
        {" 12", "a=1&b=234567", 2, {{"a", "1"}, {"b", "234567"}}, 2},
        {"\t\n\v\f\r 3", "a=1", 1, {{"a", "1"}}, 2},
        {"+3", "a=1&b=2", 1, {{"a", "1"}}, 2},
        {"3abc", "a=1&b=2", 1, {{"a", "1"}}, 2},
        {"5", "a=123&b=2", 1, {{"a", "123"}}, 2},
        {"100", "a=1&b=2", 2, {{"a", "1"}, {"b", "2"}}, 2},
        {"-5", "a=1", -2, {}, 0},
        {"-0", "a=1", 0, {}, 0},
        {"-99999999999999999999", "a=1", -2, {}, 0},
        {"2147483648", "a=1", -3, {}, 0},
        {"99999999999999999999", "a=1", -3, {}, 0},
        {"00000000000000000000003", "a=1", 1, {{"a", "1"}}, 2},
        {"- 5", "a=1", 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentLength ? c.contentLength : "(not set)");
        // SetUp runs once per test, not once per row, so the count has to start over here.
        g_allocCalls = 0;
        RequestInput input(c.body, c.contentLength);
        CHtmlOut html;
        EXPECT_EQ(html.ReadForm(), c.result);
        EXPECT_EQ(TableOf(html), c.expected);
        EXPECT_EQ(g_allocCalls, c.allocations);
    }
}

TEST_F(ReadFormTest, ALengthAboveTheBoundAsksForNoBufferAndReadsNothing) {
    // The bound itself is read; one byte more, or the largest int, is refused before anything
    // is allocated or read, so no length can make the buffers large.
    for (const char* length : {"32769", "2147483647", "99999999999"}) {
        SCOPED_TRACE(length);
        g_allocCalls = 0;
        RequestInput input("a=1", length);
        CHtmlOut html;
        EXPECT_EQ(html.ReadForm(), -3);
        EXPECT_EQ(g_allocCalls, 0);
        EXPECT_EQ(html.FormPairCount(), 0);
        // BodyTooLarge looks only at CONTENT_LENGTH, so it can be asked before or after ReadForm
        // and must agree with it.
        EXPECT_TRUE(CHtmlOut::BodyTooLarge());
    }
    // Exactly at the bound: the 2 bytes of "a=" plus kMaxBodyBytes - 2 letters.
    std::string body = "a=" + std::string(CHtmlOut::kMaxBodyBytes - 2, 'x');
    RequestInput input(body.c_str(), std::to_string(body.size()).c_str());
    CHtmlOut html;
    EXPECT_FALSE(CHtmlOut::BodyTooLarge());
    EXPECT_EQ(html.ReadForm(), 1);
    EXPECT_EQ(std::strlen(html.GetFormValue("a")), body.size() - 2);
}

TEST_F(ReadFormTest, NoMemoryLeavesTheTableEmpty) {
    // First the input buffer, then the decode buffer fails; a leak of the input buffer in the
    // second case shows under the leak checker.
    for (int failCall : {1, 2}) {
        SCOPED_TRACE(failCall);
        // Without this reset the count would stand at 1 after the first round, and in the second
        // round the input buffer would be call 2 and fail in place of the decode buffer.
        g_allocCalls = 0;
        g_failCall = failCall;
        RequestInput input("a=1", "3");
        CHtmlOut html;
        EXPECT_EQ(html.ReadForm(), -3);
        // ParseForm fills the table only once both buffers exist, so after either failure there is
        // no pair that could point into freed memory.
        EXPECT_EQ(html.FormPairCount(), 0);
        EXPECT_EQ(html.GetFormValue("a"), nullptr);
    }
}

}  // namespace
