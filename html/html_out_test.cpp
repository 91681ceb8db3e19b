#include "html/html_out.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Runs `body` with stdout sent to a file and returns what it wrote.
template <typename Body>
std::string CaptureStdout(Body body) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

void* FailingRealloc(void*, std::size_t) {
    return nullptr;
}

struct GrowthCase {
    const char* what;
    std::vector<std::size_t> writes;  // lengths of the texts written in turn
    int32_t capacity;                 // the block's capacity afterwards
};

// The block's sizes are part of the response object's published invariant (whole growth steps
// less one, and exactly that long), not a choice of this implementation, so they are pinned.
class HtmlOutGrowth : public testing::TestWithParam<GrowthCase> {};

TEST_P(HtmlOutGrowth, CapacityGrowsInWholeStepsLessOne) {
    CHtmlOut out;
    std::size_t total = 0;
    for (std::size_t n : GetParam().writes) {
        out.Write(std::string(n, 'x').c_str());
        total += n;
    }
    EXPECT_EQ(out.BodyCapacity(), GetParam().capacity);
    EXPECT_EQ(out.BodyLength(), static_cast<int32_t>(total));
    EXPECT_EQ(std::string(out.Body()), std::string(total, 'x'));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, HtmlOutGrowth,
    testing::Values(GrowthCase{"empty text obtains the first block", {0}, 24575},
                    GrowthCase{"24574 bytes fit the first block", {24574}, 24575},
                    GrowthCase{"24574 bytes in two texts", {12000, 12574}, 24575},
                    GrowthCase{"one byte more grows one step", {24574, 1}, 49151},
                    GrowthCase{"60000 bytes at once take three steps", {60000}, 73727},
                    GrowthCase{"exactly full second block", {49150}, 49151},
                    GrowthCase{"many small texts", std::vector<std::size_t>(1000, 100), 122879}),
    [](const testing::TestParamInfo<GrowthCase>& info) {
        std::string name = info.param.what;
        for (char& c : name) {
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        }
        return name;
    });

TEST(HtmlOut, NullWriteObtainsNoBlock) {
    CHtmlOut out;
    out.Write(static_cast<const char*>(nullptr));
    EXPECT_EQ(out.BodyCapacity(), -1);
    EXPECT_EQ(out.BodyLength(), 0);
}

TEST(HtmlOut, FlushWritesHeadersEmptyLineAndBodyWithCrLf) {
    CHtmlOut out;
    out.Setup("tunlet", nullptr, nullptr);
    out.AddContentType();
    out.AddHeader("X-One: 1");
    out.Write("<P>\nline\r\n");
    std::string wire = CaptureStdout([&] { out.Flush(); });
    // A CR LF pair already inside a text goes out as CR, CR, LF.
    EXPECT_EQ(wire,
              "Content-type: text/html\r\nX-One: 1\r\nCross-Origin-Resource-Policy: "
              "same-origin\r\n\r\n<P>\r\nline\r\r\n");
}

TEST(HtmlOut, FlushWithoutBodyIsTheRedirectAlone) {
    CHtmlOut out;
    out.Setup("tunlet", nullptr, nullptr);
    out.AddHeader("Location: tunlet.exe");
    EXPECT_EQ(CaptureStdout([&] { out.Flush(); }),
              "Location: tunlet.exe\r\nCross-Origin-Resource-Policy: same-origin\r\n\r\n");
}

TEST(HtmlOut, FlushWithEmptyHeaderBlockWritesThePolicyEmptyLineAndBody) {
    CHtmlOut out;
    out.Write("x");
    EXPECT_EQ(CaptureStdout([&] { out.Flush(); }),
              "Cross-Origin-Resource-Policy: same-origin\r\n\r\nx");
}

// A response in English says so and that it follows Accept-Language; in Japanese, the default,
// the header block goes out as collected.
TEST(HtmlOut, FlushNamesALanguageOtherThanTheDefault) {
    CHtmlOut out;
    out.Setup("tunlet", nullptr, nullptr);
    out.AddContentType();
    out.Write("x");
    out.SetLanguage(Language::kEnglish);
    EXPECT_EQ(CaptureStdout([&] { out.Flush(); }),
              "Content-type: text/html\r\nContent-Language: en\r\nVary: "
              "Accept-Language\r\nCross-Origin-Resource-Policy: same-origin\r\n\r\nx");
    out.SetLanguage(Language::kJapanese);
    EXPECT_EQ(CaptureStdout([&] { out.Flush(); }),
              "Content-type: text/html\r\nCross-Origin-Resource-Policy: same-origin\r\n\r\nx");
}

TEST(HtmlOut, HeaderAddedTwiceIsSentTwice) {
    CHtmlOut out;
    out.AddContentType();
    out.AddContentType();
    EXPECT_EQ(out.HeaderBlock(), "Content-type: text/html\nContent-type: text/html\n");
}

TEST(HtmlOut, SecondSetupReleasesBodyAndKeepsOnlyGivenTexts) {
    CHtmlOut out;
    out.Setup("first", "banner", "bgcolor=red");
    out.AddHeader("X: 1");
    out.Write("body");
    out.Setup("second", nullptr, nullptr);
    EXPECT_EQ(out.BodyCapacity(), -1);
    EXPECT_EQ(out.BodyLength(), 0);
    EXPECT_EQ(out.HeaderBlock(), "");
    // The banner and attributes are gone: the error page shows neither.
    std::string page = CaptureStdout([&] { out.PrintError("src", "msg"); });
    EXPECT_EQ(page,
              "Content-type: text/html\r\nCross-Origin-Resource-Policy: "
              "same-origin\r\n\r\n<HEAD>\r\n<TITLE>second・エラーメッセージ</TITLE>\r\n"
              "</HEAD>\r\n<BODY >\r\n<HR>\r\nsrc error message: msg<BR>\r\n<HR>\r\n"
              "</BODY>\r\n</HTML>\r\n");
}

TEST(HtmlOut, ErrorPageWithBannerAndAttributes) {
    CHtmlOut out;
    out.Setup("tunlet", "<B>b</B>", "bgcolor=white");
    std::string page = CaptureStdout([&] { out.PrintError(nullptr, "m"); });
    EXPECT_EQ(page,
              "Content-type: text/html\r\nCross-Origin-Resource-Policy: "
              "same-origin\r\n\r\n<HEAD>\r\n<TITLE>tunlet・エラーメッセージ</TITLE>\r\n"
              "</HEAD>\r\n<BODY bgcolor=white>\r\n<B>b</B><BR>\r\n<HR>\r\n"
              "CHtmlOut error message: m<BR>\r\n<HR>\r\n<B>b</B><BR>\r\n</BODY>\r\n</HTML>\r\n");
}

// What a process wrote to stdout when the body could not grow, in `language`: it must end with
// exit code 1 through the normal exit (stdout is flushed).
std::string PageOfExhaustion(Language language) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // One file for each language: the tests of both may run at the same time.
    const std::string file =
        testing::TempDir() + "tunlet_oom_page_" + LanguageTag(language) + ".txt";
    EXPECT_EXIT(
        {
            if (!std::freopen(file.c_str(), "wb", stdout))
                std::abort();
            CHtmlOut out;
            out.Setup("tunlet", nullptr, nullptr);
            out.SetLanguage(language);
            out.AddContentType();
            out.Write("page so far");
            CHtmlOut::s_realloc = FailingRealloc;
            out.Write(std::string(30000, 'y').c_str());
            std::abort();  // not reached: Write ends the process
        },
        testing::ExitedWithCode(1), "");
    std::ifstream in(file, std::ios::binary);
    std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(file.c_str());
    return page;
}

// The body cannot grow: the error page alone goes out, the collected header and body never do.
TEST(HtmlOutDeathTest, ExhaustionWritesTheErrorPageAloneAndExitsOne) {
    EXPECT_EQ(PageOfExhaustion(Language::kJapanese),
              "Content-type: text/html\r\nCross-Origin-Resource-Policy: "
              "same-origin\r\n\r\n<HEAD>\r\n<TITLE>tunlet・エラーメッセージ</TITLE>\r\n"
              "</HEAD>\r\n<BODY >\r\n<HR>\r\nCHtmlOut error message: メモリが足りません。<BR>\r\n"
              "<HR>\r\n</BODY>\r\n</HTML>\r\n");
}

// In English its header lines name the language, the document its lang, and its texts are the
// table's English ones; the pieces around them stay.
TEST(HtmlOutDeathTest, ExhaustionInEnglishWritesTheEnglishErrorPage) {
    EXPECT_EQ(PageOfExhaustion(Language::kEnglish),
              "Content-type: text/html\r\nContent-Language: en\r\nVary: "
              "Accept-Language\r\nCross-Origin-Resource-Policy: same-origin\r\n\r\n"
              "<HTML lang=\"en\">\r\n<HEAD>\r\n<TITLE>tunlet error message</TITLE>\r\n"
              "</HEAD>\r\n<BODY >\r\n<HR>\r\nCHtmlOut error message: Out of memory.<BR>\r\n"
              "<HR>\r\n</BODY>\r\n</HTML>\r\n");
}

}  // namespace
