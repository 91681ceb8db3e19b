/*
 * Turns one HTTP request into one answer through a chain of checks, each of which returns its
 * refusal at once, so the program runs only for a request that passed them all. AnswerRequest
 * wraps Checked, which ends in RunAndRead; that hands arguments, variables and body to the backend
 * and parses what the program wrote. Refusals and failed runs are built by Plain as one line of
 * text. Nothing is kept here between calls; whether a login has to wait is the backend's decision.
 */
#include "gateway/answer.h"

#include "gateway/access.h"

namespace {

const char kScriptName[] = "/tunlet.exe";

// The reason phrase is looked up from the status, so callers give only the number. They add
// headers such as Allow or Retry-After to the result themselves.
GatewayAnswer Plain(int status, const std::string& sentence) {
    GatewayAnswer answer;
    answer.status = status;
    answer.reason = ReasonPhrase(status);
    answer.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    answer.body = sentence + "\r\n";
    return answer;
}

// Headers that describe one connection or the framing of the body: the server's own.
bool IsServersHeader(const std::string& name) {
    // The last three names are the ones AnswerRequest adds to each answer; a copy let through from
    // the program would be sent beside them. A header newly added there needs its name here too.
    static const char* const kNames[] = {
        "Connection",
        "Content-Length",
        "Keep-Alive",
        "Transfer-Encoding",
        "Upgrade",
        "Trailer",
        "TE",
        "Proxy-Connection",
        "X-Frame-Options",
        "Content-Security-Policy",
        "Cross-Origin-Resource-Policy",
    };
    for (const char* server : kNames) {
        if (SameHeaderName(name, server))
            return true;
    }
    return false;
}

GatewayAnswer RunAndRead(const GatewaySite& site, const GatewayRequest& request,
                         GatewayBackend& backend) {
    const CgiRunResult run = backend.RunProgram(
        CgiArguments(request.query),
        CgiMetaVariables(request, site.serverName, site.port, kScriptName), request.body);
    switch (run.outcome) {
        case CgiRunResult::kNotStarted:
            return Plain(500, "tunlet.exe could not be started.");
        case CgiRunResult::kTimedOut:
            return Plain(504, "tunlet.exe did not answer in time and was stopped.");
        case CgiRunResult::kTooMuchOutput:
            return Plain(502, "tunlet.exe wrote more than a page can hold and was stopped.");
        // Only a run that ended by itself goes on to the parser, and its output can still turn out
        // to be no CGI response.
        case CgiRunResult::kEnded:
            break;
    }
    CgiResponse response;
    if (!ParseCgiResponse(run.output, response))
        return Plain(502, "tunlet.exe gave no answer that can be sent.");
    GatewayAnswer answer;
    answer.status = response.status;
    answer.reason = response.reason;
    // The reference is not const so that a kept header can be moved out; its name is compared
    // before the move.
    for (auto& header : response.headers) {
        if (!IsServersHeader(header.first))
            answer.headers.push_back(std::move(header));
    }
    answer.body = std::move(response.body);
    return answer;
}

GatewayAnswer Checked(const GatewaySite& site, const GatewayRequest& request,
                      GatewayBackend& backend) {
    if (request.method == "TRACE" || request.method == "TRACK") {
        GatewayAnswer answer = Plain(405, "This server does not echo requests.");
        answer.headers.emplace_back("Allow", "GET, HEAD, POST");
        return answer;
    }
    if (request.headers.size() > kHeaderCountBound)
        return Plain(431, "The request has more headers than this server takes.");
    // A missing Host is refused like a foreign one. This stands before the login, so such a
    // request never reaches CheckLogin.
    const std::string* host = FindHeader(request.headers, "Host");
    if (!host || !HostAllowed(*host, site.hostNames, site.port))
        return Plain(421, "This server does not serve that host name.");
    if (site.passwordRequired) {
        const std::string* authorization = FindHeader(request.headers, "Authorization");
        // Without an Authorization header the backend is not asked, and kRefused leads to the 401
        // challenge below.
        const LoginResult login = authorization
                                      ? backend.CheckLogin(*authorization, request.remoteAddress)
                                      : LoginResult::kRefused;
        if (login == LoginResult::kSlowDown || login == LoginResult::kBusy) {
            GatewayAnswer answer =
                login == LoginResult::kSlowDown
                    ? Plain(429,
                            "Too many wrong passwords from this address: try again in a "
                            "second.")
                    : Plain(503, "Too many logins at once: try again in a second.");
            answer.headers.emplace_back("Retry-After", "1");
            return answer;
        }
        if (login != LoginResult::kAccepted) {
            GatewayAnswer answer = Plain(401, "This remote control needs its password.");
            answer.headers.emplace_back("WWW-Authenticate",
                                        "Basic realm=\"tunlet\", charset=\"UTF-8\"");
            return answer;
        }
    }
    // Checked after the login, so without the password an unknown path gives the same 401 as a
    // served one. The comparison is exact, case included.
    if (request.path != "/" && request.path != kScriptName)
        return Plain(404, "Nothing else is served here.");
    if (request.method != "GET" && request.method != "HEAD" && request.method != "POST") {
        GatewayAnswer answer = Plain(405, "This server takes GET and POST only.");
        answer.headers.emplace_back("Allow", "GET, HEAD, POST");
        return answer;
    }
    // Either sign is enough: the flag, or a body of 32769 bytes or more. Exactly 32768 bytes still
    // go to the program.
    if (request.bodyTooLarge || request.body.size() > kBodyBound)
        return Plain(413, "The request is larger than this remote control takes.");
    return RunAndRead(site, request, backend);
}

}  // namespace

GatewayAnswer AnswerRequest(const GatewaySite& site, const GatewayRequest& request,
                            GatewayBackend& backend) {
    GatewayAnswer answer = Checked(site, request, backend);
    // Added outside Checked so that its early returns carry them too.
    answer.headers.emplace_back("X-Frame-Options", "DENY");
    answer.headers.emplace_back("Content-Security-Policy", "frame-ancestors 'none'");
    answer.headers.emplace_back("Cross-Origin-Resource-Policy", "same-origin");
    // The program has run with REQUEST_METHOD set to HEAD; its status and headers stay and only
    // the body goes.
    if (request.method == "HEAD")
        answer.body.clear();
    return answer;
}
