#include "app/cross_site.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "html/host_port.h"
#include "os/ascii.h"

namespace {

// Where a request says it goes to or comes from: a host (host names match without regard to
// ASCII case), and a port.
struct Authority {
    std::string host;
    int port = 0;
};

// Parses "host", "host:port", "[v6]" or "[v6]:port", as a Host header or the part of an
// Origin after "://" holds them. An empty port or none takes `defaultPort`. False for anything
// else: no host, a path, user information, blanks or control bytes, a port that is not 0 to
// 65535 in decimal.
bool ParseAuthority(const std::string& text, int defaultPort, Authority& out) {
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\') {
            return false;
        }
    }
    HostAndPort parts;
    if (!SplitHostAndPort(text, parts))
        return false;
    int port = defaultPort;
    if (!parts.port.empty() && !ParsePort(parts.port, port))
        return false;
    out.host = std::string(parts.host);
    out.port = port;
    return true;
}

}  // namespace

bool CommandAllowed(Message& reason) {
    // A browser that sends Sec-Fetch-Site says itself where the request comes from: "none" is
    // a typed-in address or a bookmark, "same-origin" a page of this site.
    if (const char* site = std::getenv("HTTP_SEC_FETCH_SITE")) {
        if (std::strcmp(site, "same-origin") == 0 || std::strcmp(site, "none") == 0) {
            return true;
        }
        if (std::strcmp(site, "same-site") == 0)
            reason = Message::kRefusedSameSite;
        else if (std::strcmp(site, "cross-site") == 0)
            reason = Message::kRefusedCrossSite;
        else
            reason = Message::kRefusedUnknownSite;
        return false;
    }
    // An older browser: its Origin, when it sends one, must name this site.
    const char* origin = std::getenv("HTTP_ORIGIN");
    if (!origin)
        return true;
    if (std::strcmp(origin, "null") == 0) {
        reason = Message::kRefusedNullOrigin;
        return false;
    }
    const std::string text = origin;
    const std::size_t schemeEnd = text.find("://");
    const std::string scheme =
        schemeEnd == std::string::npos ? std::string() : text.substr(0, schemeEnd);
    // The Host header names no scheme, so the Origin's scheme gives both sides their default
    // port; a server behind a proxy that ends TLS then still compares equal.
    int defaultPort = 0;
    if (EqualFoldingAscii(scheme, "http"))
        defaultPort = 80;
    if (EqualFoldingAscii(scheme, "https"))
        defaultPort = 443;
    Authority from;
    if (defaultPort == 0 || !ParseAuthority(text.substr(schemeEnd + 3), defaultPort, from)) {
        reason = Message::kRefusedUnreadableOrigin;
        return false;
    }
    const char* hostHeader = std::getenv("HTTP_HOST");
    Authority to;
    if (!hostHeader || !ParseAuthority(hostHeader, defaultPort, to)) {
        reason = Message::kRefusedNoHost;
        return false;
    }
    if (!EqualFoldingAscii(from.host, to.host) || from.port != to.port) {
        reason = Message::kRefusedOtherOrigin;
        return false;
    }
    return true;
}
