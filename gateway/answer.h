// What the gateway answers to one request: the checks of every request in one place (method,
// Host, password, path, body bound), then the program's run and its CGI response.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "gateway/access.h"
#include "gateway/cgi_request.h"
#include "gateway/cgi_response.h"

// The largest request body passed to the program; a larger one is answered 413 (its rest read
// and dropped by the HTTP service, within kDrainBound). The program refuses the same bound
// itself.
constexpr std::size_t kBodyBound = 32768;

// The most of a refused body that is read and dropped, and for how long, so that a client still
// sending it gets the 413; past either bound the connection may be reset.
constexpr std::size_t kDrainBound = 64 * 1024 * 1024;
constexpr int kDrainSeconds = 10;

// The most header lines a request may have; each becomes a variable of the program's.
constexpr std::size_t kHeaderCountBound = 100;

// The largest output of one run taken from the program; past it the run is ended, answered 502.
constexpr std::size_t kOutputBound = 16 * 1024 * 1024;

struct GatewayAnswer {
    int status = 200;
    std::string reason = "OK";
    HeaderList headers;  // Content-Length is the server's to add
    std::string body;
};

struct CgiRunResult {
    enum Outcome {
        kEnded,          // the program ended; output holds all it wrote
        kTimedOut,       // it ran past the bound and was ended
        kTooMuchOutput,  // it wrote more than kOutputBound and was ended
        kNotStarted,     // it could not be started
    };
    Outcome outcome = kNotStarted;
    std::string output;
};

// What is served, and to whom.
struct GatewaySite {
    std::vector<std::string> hostNames;  // the names a Host header may give
    std::string serverName;              // SERVER_NAME
    int port = 8080;
    bool passwordRequired = false;
};

// The machine's side of an answer, given by the server (and by tests, a fake).
class GatewayBackend {
public:
    virtual ~GatewayBackend() = default;
    // Runs the program with `args`, the meta-variables `variables` and `body` on its standard
    // input, and gathers its standard output.
    virtual CgiRunResult RunProgram(const std::vector<std::string>& args,
                                    const HeaderList& variables, const std::string& body) = 0;
    // Checks the Authorization header value `authorization` of a request from `address`.
    virtual LoginResult CheckLogin(const std::string& authorization,
                                   const std::string& address) = 0;
};

// The answer to `request`. Every answer carries "X-Frame-Options: DENY",
// "Content-Security-Policy: frame-ancestors 'none'" and "Cross-Origin-Resource-Policy:
// same-origin" once (the program's own copies dropped). In order: TRACE (and TRACK) are refused
// 405; more than kHeaderCountBound
// headers 431; a Host that is not served 421; without valid credentials where a password is
// required 401 with a Basic challenge (429 when the address is slowed after its failures,
// 503 when too many hashes run; both with Retry-After); any path but "/" and "/tunlet.exe" 404; a
// method other than GET, HEAD and POST 405; a body past kBodyBound 413; then the program runs, and
// its response is sent, or 504 for a run past its time, 502 for output that is no CGI response or
// too much, 500 when it could not start. The program's own framing and connection headers are
// dropped.
GatewayAnswer AnswerRequest(const GatewaySite& site, const GatewayRequest& request,
                            GatewayBackend& backend);
