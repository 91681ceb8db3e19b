#include "app/control_page.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "app/page_pieces.h"
#include "app/program.h"
#include "html/html_out.h"
#include "player/transport.h"
#include "tests/unit/temp_folder.h"

namespace {

using test_support::kSeparator;
using test_support::TempFolder;
using test_support::Touch;

void* NoMemory(void*, std::size_t) {
    return nullptr;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What plays, in any script: references go over as they are, a stray byte of a file name shows
// as the replacement mark, and the four HTML specials are escaped.
TEST(NowPlayingText, EveryScriptShows) {
    NowPlaying playing;
    playing.artists = "Bj&#246;rk Gu&#240;mundsd&#243;ttir, 音&#20048;";
    playing.title = "Bj&#63478;rk <1> & &#47;.ogg";
    std::string page;
    AppendNowPlayingText(page, playing);
    EXPECT_EQ(page,
              "Bj&#246;rk Gu&#240;mundsd&#243;ttir, 音&#20048; - "
              "Bj&#65533;rk &lt;1&gt; &amp; &amp;#47;.ogg");
}

TEST(ShowPageDeathTest, BodyThatCannotGrowGivesTheErrorPageAlone) {
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    Touch(folder.path() + kSeparator + "a.mp3");
    // Where death tests run the whole test again in a new process (Windows), that process makes
    // a folder of its own; the response goes to a name both processes know, in this build's
    // test folder.
    const std::string out = "ShowPageDeathTest-response";
    std::remove(out.c_str());
    EXPECT_EXIT(
        {
            if (!std::freopen(out.c_str(), "wb", stdout))
                std::_Exit(3);
            g_html.Setup("tunlet", nullptr, nullptr);
            g_html.AddContentType();
            g_work.currentFolder = folder.path();
            CHtmlOut::s_realloc = NoMemory;
            ShowPage();
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(1), "");
    // The error page alone, every line end CR LF; no header line or part of the page before it.
    EXPECT_EQ(ReadAll(out),
              "Content-type: text/html\r\nCross-Origin-Resource-Policy: "
              "same-origin\r\n\r\n<HEAD>\r\n<TITLE>tunlet・エラーメッセージ</TITLE>\r\n"
              "</HEAD>\r\n<BODY >\r\n<HR>\r\nCHtmlOut error message: メモリが足りません。<BR>\r\n"
              "<HR>\r\n</BODY>\r\n</HTML>\r\n");
    std::remove(out.c_str());
}

}  // namespace
