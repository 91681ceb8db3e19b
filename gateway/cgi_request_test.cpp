/*
 * Checks the variables and the command-line words made from a request, comparing whole results so
 * that an extra entry fails as surely as a missing one. AsMap turns the variable list into a map
 * for this and reports repeated names, which the map alone would hide.
 */
#include "gateway/cgi_request.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// The duplicate check comes before the assignment, because storing the second value would silently
// replace the first.
std::map<std::string, std::string> AsMap(const HeaderList& list) {
    std::map<std::string, std::string> map;
    for (const auto& entry : list) {
        EXPECT_EQ(map.count(entry.first), 0u) << entry.first << " given twice";
        map[entry.first] = entry.second;
    }
    return map;
}

// One POST carries a case for each header rule: two spellings of Accept that must be joined,
// Content-Type and Content-Length that must appear only under their own variables, and
// Authorization, Proxy and two names with "_" or "." that must leave no trace.
TEST(CgiRequestTest, MetaVariablesOfAPost) {
    GatewayRequest request;
    request.method = "POST";
    request.path = "/tunlet.exe";
    request.query = "ext";
    request.protocol = "HTTP/1.1";
    request.remoteAddress = "127.0.0.1";
    // Nine bytes long; CONTENT_LENGTH is counted from this body, not copied from the header that
    // also says 9.
    request.body = "EXT=*.mp3";
    request.headers = {{"Host", "127.0.0.1:8080"},
                       {"Content-Type", "application/x-www-form-urlencoded"},
                       {"Content-Length", "9"},
                       {"Sec-Fetch-Site", "same-origin"},
                       {"Accept", "a"},
                       {"accept", "b"},
                       {"Authorization", "Basic eDp5"},
                       {"Proxy", "http://elsewhere"},
                       {"X_Host", "forged"},
                       {"X.Y", "odd"}};
    const auto vars = AsMap(CgiMetaVariables(request, "127.0.0.1", 8080, "/tunlet.exe"));
    const std::map<std::string, std::string> expected = {
        {"GATEWAY_INTERFACE", "CGI/1.1"},
        {"SERVER_SOFTWARE", "tunlet-serve"},
        {"SERVER_NAME", "127.0.0.1"},
        {"SERVER_PORT", "8080"},
        {"SERVER_PROTOCOL", "HTTP/1.1"},
        {"REQUEST_METHOD", "POST"},
        {"QUERY_STRING", "ext"},
        {"SCRIPT_NAME", "/tunlet.exe"},
        {"REMOTE_ADDR", "127.0.0.1"},
        {"CONTENT_LENGTH", "9"},
        {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
        {"HTTP_HOST", "127.0.0.1:8080"},
        {"HTTP_SEC_FETCH_SITE", "same-origin"},
        {"HTTP_ACCEPT", "a, b"},
    };
    EXPECT_EQ(vars, expected);
}

TEST(CgiRequestTest, AGetHasNoContentVariables) {
    GatewayRequest request;
    request.method = "GET";
    request.headers = {{"Content-Type", "text/plain"}};
    const auto vars = AsMap(CgiMetaVariables(request, "h", 1, "/tunlet.exe"));
    EXPECT_EQ(vars.count("CONTENT_LENGTH"), 0u);
    EXPECT_EQ(vars.count("CONTENT_TYPE"), 0u);
    // QUERY_STRING is present though empty; at() would throw if it had been left out.
    EXPECT_EQ(vars.at("QUERY_STRING"), "");
}

// Covers splitting, decoding and refusal. "a++b+" shows empty words being skipped in the middle
// and at the end, "%2B" shows that an encoded plus does not split, and "%83%5C" that the decoded
// bytes are passed on as they are. The last three cases are refused for a bad digit, a cut escape
// and a zero byte.
TEST(CgiRequestTest, ArgumentsOfAQueryWithoutEquals) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"", {}},
        {"stop", {"stop"}},
        {"cf_path+x", {"cf_path", "x"}},
        {"a++b+", {"a", "b"}},
        {"two%20words+%2B", {"two words", "+"}},
        {"%83%5C", {"\x83\x5c"}},
        {"a=b", {}},
        {"a+b%3Dc", {"a", "b=c"}},  // an encoded "=" does not count
        {"a+b=c", {}},
        {"bad%zz", {}},
        {"cut%4", {}},
        {"nul%00", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(CgiArguments(c.first), c.second) << c.first;
}

}  // namespace
