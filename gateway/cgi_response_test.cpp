#include "gateway/cgi_response.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CgiResponseTest, ReadsStatusLocationTypeAndOtherHeaders) {
    struct Case {
        std::string output;
        int status;
        std::string reason;
        std::string body;
    } cases[] = {
        {"Content-type: text/html\r\n\r\n<HTML>", 200, "OK", "<HTML>"},
        {"Location: tunlet.exe\r\n\r\n", 302, "Found", ""},
        {"Status: 403 Forbidden\r\nContent-type: text/plain\r\n\r\nno\r\n", 403, "Forbidden",
         "no\r\n"},
        {"Status: 413\nContent-type: text/plain\n\nbig", 413, "Content Too Large", "big"},
        {"Status: 303 See There\r\nLocation: /x\r\n\r\n", 303, "See There", ""},
        // The body is kept byte for byte, an empty line in it too.
        {"Content-type: a/b\r\n\r\n\r\n\r\nx\0y", 200, "OK", "\r\n\r\nx"},
    };
    for (const Case& c : cases) {
        CgiResponse response;
        ASSERT_TRUE(ParseCgiResponse(c.output, response)) << c.output;
        EXPECT_EQ(response.status, c.status) << c.output;
        EXPECT_EQ(response.reason, c.reason) << c.output;
        EXPECT_EQ(response.body, c.body) << c.output;
    }
    CgiResponse response;
    ASSERT_TRUE(
        ParseCgiResponse("Content-type:  text/html \r\nX-A: 1\r\nx-a: 2\r\n\r\n", response));
    ASSERT_EQ(response.headers.size(), 3u);
    EXPECT_EQ(response.headers[0].second, "text/html");
    EXPECT_EQ(response.headers[2].first, "x-a");
}

TEST(CgiResponseTest, RefusesWhatIsNoResponse) {
    const std::string bad[] = {
        "",
        "just text",
        "Content-type: text/html\r\n",       // no empty line
        "Content-type text/html\r\n\r\n",    // no colon
        "Content type: text/html\r\n\r\n",   // a blank in the name
        ": x\r\nContent-type: a/b\r\n\r\n",  // no name
        "X-Other: 1\r\n\r\nbody",            // none of the CGI fields
        "Status: 2000 Big\r\n\r\n",          // not three digits
        "Status: 099 Low\r\n\r\n",           // out of range
        "Status: abc\r\n\r\n",
        "Status: 200 OK\r\nStatus: 500 No\r\n\r\n",   // twice
        std::string("Content-type: a\x01z\r\n\r\n"),  // a control byte
        std::string("Content-type: a/b\r\nX: \x7f\r\n\r\n"),
    };
    for (const std::string& output : bad) {
        CgiResponse response;
        EXPECT_FALSE(ParseCgiResponse(output, response)) << output;
    }
    // A header line past the bound is refused, one at it is taken.
    CgiResponse response;
    const std::string name = "Content-type: ";
    EXPECT_TRUE(ParseCgiResponse(
        name + std::string(kCgiHeaderLineBound - name.size() - 1, 'a') + "\r\n\r\n", response));
    EXPECT_FALSE(ParseCgiResponse(
        name + std::string(kCgiHeaderLineBound - name.size() + 1, 'a') + "\r\n\r\n", response));
}

}  // namespace
