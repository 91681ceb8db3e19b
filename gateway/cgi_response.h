// Reading a CGI program's output as the answer to send (RFC 3875, section 6): a block of header
// lines, an empty line, then the body.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The longest header line taken from the program (the server's own limit on a field is lower
// than a text of any length).
constexpr std::size_t kCgiHeaderLineBound = 8192;

struct CgiResponse {
    int status = 200;
    std::string reason = "OK";
    // The header lines other than Status, in the program's order, names as it wrote them.
    HeaderList headers;
    std::string body;
};

// Parses `output` into `response`. Header lines end in LF or CR LF; the block ends at the first
// empty line. "Status: NNN reason" sets the status; a "Location" without "Status" makes it
// "302 Found", as a web server answers a client redirect. Returns false, leaving `response`
// unspecified, for output that is no CGI response: no empty line after the header block, a line
// longer than kCgiHeaderLineBound bytes, a line without ":" or with a name that is not an HTTP
// token, a value holding a control character, a Status that is not a three-digit code of 100-599,
// or none of Content-type, Location and Status.
bool ParseCgiResponse(const std::string& output, CgiResponse& response);

// The reason phrase HTTP gives `status` (RFC 9110), or "Unknown" for a code it does not name.
const char* ReasonPhrase(int status);

// True when `a` and `b` are equal with ASCII letters compared without regard to case.
bool SameHeaderName(const std::string& a, const std::string& b);
