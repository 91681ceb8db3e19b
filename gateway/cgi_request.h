// What the program is given for one request, as RFC 3875 has a web server give it: the
// meta-variables of its environment and the words of its command line.
#pragma once

#include <string>
#include <vector>

#include "gateway/cgi_response.h"

// One request as the HTTP server handed it over; the texts are its bytes, undecoded.
struct GatewayRequest {
    std::string method;         // "GET"
    std::string path;           // "/tunlet.exe", without the query
    std::string query;          // after "?", without it; empty when there is none
    std::string protocol;       // "HTTP/1.1"
    std::string remoteAddress;  // "127.0.0.1"
    HeaderList headers;         // in the order received; a name may come more than once
    std::string body;
    bool bodyTooLarge = false;  // the body went past the bound, and was not read
};

// The value of the first header named `name` (compared without regard to ASCII case), or null.
const std::string* FindHeader(const HeaderList& headers, const std::string& name);

// The meta-variables for running the program for `request`: GATEWAY_INTERFACE, SERVER_*,
// REQUEST_METHOD, QUERY_STRING, SCRIPT_NAME, REMOTE_ADDR, CONTENT_LENGTH and CONTENT_TYPE (for
// a body), and HTTP_NAME for each header, the name upper-cased with "-" as "_", repeated ones
// joined by ", ". Headers passed otherwise (Content-Length, Content-Type), the credentials
// (Authorization), "Proxy" (whose HTTP_PROXY programs would take for their proxy) and any name
// holding a byte other than a letter, a digit or "-" (whose variable could pass for another
// header's) are left out.
HeaderList CgiMetaVariables(const GatewayRequest& request, const std::string& serverName,
                            int serverPort, const std::string& scriptName);

// The command-line words RFC 3875 gives a query without "=": its "+"-separated words, each
// percent-decoded, empty ones skipped. None for a query that holds "=", and none when a word
// would decode to a NUL byte or holds a malformed "%" escape.
std::vector<std::string> CgiArguments(const std::string& query);
