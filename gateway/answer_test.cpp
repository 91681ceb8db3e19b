/*
 * Tests AnswerRequest from outside, with a fake backend in place of the real program and login.
 * The AnswerTest fixture sets up a site on port 8080 without a password and a run that yields a
 * small page; each test changes the request, the site or the prepared result and then looks at the
 * answer. The backend counts its runs and keeps what it was last given, so a test can show both
 * that a refusal came before the program and what a run received. GoogleTest builds a fresh
 * fixture for each test, so neither counts nor settings carry over.
 */
#include "gateway/answer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Returns the prepared result whatever it is given, and decides a login by the literal header
// value alone, so no encoded credentials are needed to reach each LoginResult.
class FakeBackend : public GatewayBackend {
public:
    CgiRunResult RunProgram(const std::vector<std::string>& args, const HeaderList& variables,
                            const std::string& body) override {
        ++runs;
        lastArgs = args;
        lastVariables = variables;
        lastBody = body;
        return result;
    }
    LoginResult CheckLogin(const std::string& authorization, const std::string&) override {
        if (authorization == "Basic slowed")
            return LoginResult::kSlowDown;
        if (authorization == "Basic busy")
            return LoginResult::kBusy;
        return authorization == "Basic right" ? LoginResult::kAccepted : LoginResult::kRefused;
    }

    // Its outcome starts as kNotStarted, so the fixture has to set kEnded before a run can give a
    // page.
    CgiRunResult result;
    int runs = 0;
    std::vector<std::string> lastArgs;
    HeaderList lastVariables;
    std::string lastBody;
};

class AnswerTest : public ::testing::Test {
protected:
    AnswerTest() {
        site.hostNames = {"127.0.0.1", "localhost"};
        site.serverName = "127.0.0.1";
        site.port = 8080;
        backend.result.outcome = CgiRunResult::kEnded;
        backend.result.output = "Content-type: text/html\r\n\r\n<HTML></HTML>";
    }
    // Gives a request that passes the Host check; tests then alter single fields, so a refusal can
    // be put down to that one change.
    GatewayRequest Request(const std::string& method, const std::string& path) {
        GatewayRequest r;
        r.method = method;
        r.path = path;
        r.protocol = "HTTP/1.1";
        r.remoteAddress = "127.0.0.1";
        r.headers = {{"Host", "127.0.0.1:8080"}};
        return r;
    }
    static std::string Header(const GatewayAnswer& a, const std::string& name) {
        for (const auto& h : a.headers) {
            if (SameHeaderName(h.first, name))
                return h.second;
        }
        // A marker instead of an empty string, so that an absent header is told from one with an
        // empty value.
        return "(none)";
    }

    GatewaySite site;
    FakeBackend backend;
};

TEST_F(AnswerTest, ThePageAtBothPathsWithTheFramingHeaders) {
    for (const char* path : {"/", "/tunlet.exe"}) {
        const GatewayAnswer a = AnswerRequest(site, Request("GET", path), backend);
        EXPECT_EQ(a.status, 200) << path;
        EXPECT_EQ(a.body, "<HTML></HTML>");
        EXPECT_EQ(Header(a, "Content-type"), "text/html");
        EXPECT_EQ(Header(a, "X-Frame-Options"), "DENY");
        EXPECT_EQ(Header(a, "Content-Security-Policy"), "frame-ancestors 'none'");
    }
    EXPECT_EQ(backend.runs, 2);
}

// Each case breaks one rule and is otherwise acceptable, and the run count shows that the program
// was not started for it.
TEST_F(AnswerTest, RefusalsBeforeTheProgramRuns) {
    struct Case {
        std::string method, path, host;
        bool tooLarge;
        int status;
    } cases[] = {
        {"TRACE", "/", "127.0.0.1:8080", false, 405},
        {"TRACK", "/", "127.0.0.1:8080", false, 405},
        {"GET", "/", "evil.example:8080", false, 421},
        {"GET", "/", "", false, 421},
        {"GET", "/tunlet.ini", "127.0.0.1:8080", false, 404},
        {"GET", "/tunlet.exe/x", "127.0.0.1:8080", false, 404},
        {"GET", "/Tunlet.exe", "127.0.0.1:8080", false, 404},
        {"PUT", "/", "127.0.0.1:8080", false, 405},
        {"POST", "/", "127.0.0.1:8080", true, 413},
    };
    for (const Case& c : cases) {
        GatewayRequest r = Request(c.method, c.path);
        r.headers = {{"Host", c.host}};
        // An empty host in the table stands for no Host header at all, not for one with an empty
        // value.
        if (c.host.empty())
            r.headers.clear();
        r.bodyTooLarge = c.tooLarge;
        const GatewayAnswer a = AnswerRequest(site, r, backend);
        EXPECT_EQ(a.status, c.status) << c.method << " " << c.path << " " << c.host;
        EXPECT_EQ(Header(a, "X-Frame-Options"), "DENY");
        EXPECT_EQ(Header(a, "Cross-Origin-Resource-Policy"), "same-origin");
    }
    GatewayRequest many = Request("GET", "/");
    // With the Host header this makes 102, over the bound of 100. Host stays first and valid, so
    // the header count is the only ground for refusal.
    for (int i = 0; i < 101; ++i) many.headers.emplace_back("X-" + std::to_string(i), "v");
    EXPECT_EQ(AnswerRequest(site, many, backend).status, 431);
    EXPECT_EQ(backend.runs, 0);
    // An accepted POST between the refusals shows that the counter does move: it goes from 0 to 1
    // and must still be 1 after the large body.
    const GatewayAnswer a = AnswerRequest(site, Request("POST", "/"), backend);
    EXPECT_EQ(a.status, 200);
    GatewayRequest large = Request("POST", "/");
    // The test does not set bodyTooLarge here, so 32769 bytes exercise the size comparison itself.
    large.body.assign(kBodyBound + 1, 'x');
    EXPECT_EQ(AnswerRequest(site, large, backend).status, 413);
    EXPECT_EQ(backend.runs, 1);
}

TEST_F(AnswerTest, APasswordForEveryPath) {
    site.passwordRequired = true;
    // An unserved path is used on purpose: 401 here and 404 after the right login show that the
    // password is checked before the path.
    GatewayRequest r = Request("GET", "/tunlet.ini");
    GatewayAnswer a = AnswerRequest(site, r, backend);
    EXPECT_EQ(a.status, 401);
    EXPECT_EQ(Header(a, "WWW-Authenticate"), "Basic realm=\"tunlet\", charset=\"UTF-8\"");
    // Authorization becomes the last header, which is why the later steps can change it through
    // headers.back(). Adding another header after it would make them edit the wrong one.
    r.headers.emplace_back("Authorization", "Basic wrong");
    EXPECT_EQ(AnswerRequest(site, r, backend).status, 401);
    // A slowed or busy login is told when to come back, and is no challenge to ask again.
    for (const auto& turned :
         {std::make_pair("Basic slowed", 429), std::make_pair("Basic busy", 503)}) {
        r.headers.back().second = turned.first;
        a = AnswerRequest(site, r, backend);
        EXPECT_EQ(a.status, turned.second);
        EXPECT_EQ(a.reason, turned.second == 429 ? "Too Many Requests" : "Service Unavailable");
        EXPECT_EQ(Header(a, "Retry-After"), "1");
        EXPECT_EQ(Header(a, "WWW-Authenticate"), "(none)");
    }
    // Covers the missing, wrong, slowed and busy logins together: none of them started the
    // program.
    EXPECT_EQ(backend.runs, 0);
    r.headers.back().second = "Basic right";
    EXPECT_EQ(AnswerRequest(site, r, backend).status, 404);
    r.path = "/";
    EXPECT_EQ(AnswerRequest(site, r, backend).status, 200);
    // The program never sees the credentials.
    for (const auto& v : backend.lastVariables) EXPECT_NE(v.first, "HTTP_AUTHORIZATION");
}

// Covers the outcomes that never reach the parser and those that do. A status the program names
// itself, such as 503 Busy, is passed on, while output without a header block becomes 502.
TEST_F(AnswerTest, TheProgramsOutcomes) {
    struct Case {
        CgiRunResult::Outcome outcome;
        std::string output;
        int status;
    } cases[] = {
        {CgiRunResult::kTimedOut, "", 504},
        {CgiRunResult::kTooMuchOutput, "", 502},
        {CgiRunResult::kNotStarted, "", 500},
        {CgiRunResult::kEnded, "no header", 502},
        {CgiRunResult::kEnded, "Status: 503 Busy\r\nContent-type: text/plain\r\n\r\nwait", 503},
        {CgiRunResult::kEnded, "Location: tunlet.exe\r\n\r\n", 302},
    };
    for (const Case& c : cases) {
        backend.result.outcome = c.outcome;
        backend.result.output = c.output;
        EXPECT_EQ(AnswerRequest(site, Request("GET", "/"), backend).status, c.status) << c.output;
    }
    backend.result.outcome = CgiRunResult::kEnded;
    // Mixes headers the server keeps for itself with X-Kept, which has to survive, so that
    // dropping too much would show as well as dropping too little.
    backend.result.output =
        "Content-type: text/plain\r\nConnection: close\r\nContent-Length: 99\r\n"
        "X-Frame-Options: SAMEORIGIN\r\nCross-Origin-Resource-Policy: same-origin\r\n"
        "X-Kept: 1\r\n\r\nbody";
    const GatewayAnswer a = AnswerRequest(site, Request("GET", "/"), backend);
    // The program's own resource policy is not sent twice, which a browser would not read.
    int policies = 0;
    // The comparison adds 1 for each match. Header() could not show a duplicate, since it stops at
    // the first one.
    for (const auto& h : a.headers)
        policies += SameHeaderName(h.first, "Cross-Origin-Resource-Policy");
    EXPECT_EQ(policies, 1);
    EXPECT_EQ(Header(a, "Connection"), "(none)");
    EXPECT_EQ(Header(a, "Content-Length"), "(none)");
    EXPECT_EQ(Header(a, "X-Frame-Options"), "DENY");
    EXPECT_EQ(Header(a, "X-Kept"), "1");
    // The prepared output still holds a body, so the empty one comes from AnswerRequest clearing
    // it.
    const GatewayAnswer head = AnswerRequest(site, Request("HEAD", "/"), backend);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
}

// The query has no equals sign, so it is split at the plus into two arguments; the body arrives
// unchanged beside them.
TEST_F(AnswerTest, ArgumentsAndBodyReachTheProgram) {
    GatewayRequest r = Request("POST", "/tunlet.exe");
    r.query = "play+x";
    r.body = "PLAY=1";
    AnswerRequest(site, r, backend);
    EXPECT_EQ(backend.lastArgs, (std::vector<std::string>{"play", "x"}));
    EXPECT_EQ(backend.lastBody, "PLAY=1");
}

}  // namespace
