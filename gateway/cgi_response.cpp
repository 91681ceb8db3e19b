#include "gateway/cgi_response.h"

#include <cstddef>

#include "os/ascii.h"

namespace {

bool IsTokenChar(unsigned char c) {
    if (IsAsciiLetter(static_cast<char>(c)) || IsAsciiDigit(static_cast<char>(c)))
        return true;
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '*':
        case '+':
        case '-':
        case '.':
        case '^':
        case '_':
        case '`':
        case '|':
        case '~':
            return true;
        default:
            return false;
    }
}

bool IsToken(const std::string& text) {
    if (text.empty())
        return false;
    for (char c : text) {
        // The cast matters where char is signed: a byte above 0x7f would otherwise be negative.
        if (!IsTokenChar(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// A field value may hold any byte but the controls (horizontal tab aside) and DEL.
bool IsFieldValue(const std::string& text) {
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f)
            return false;
    }
    return true;
}

bool ParseStatus(const std::string& value, int& status, std::string& reason) {
    if (value.size() < 3)
        return false;
    int code = 0;
    if (!ParseDecimal(std::string_view(value).substr(0, 3), code) || code < 100 || code > 599)
        return false;
    if (value.size() > 3 && value[3] != ' ')
        return false;
    status = code;
    reason = value.size() > 3 ? TrimmedBlanks(value.substr(4)) : std::string();
    if (reason.empty())
        reason = ReasonPhrase(code);
    return true;
}

}  // namespace

bool SameHeaderName(const std::string& a, const std::string& b) {
    return EqualFoldingAscii(a, b);
}

bool ParseCgiResponse(const std::string& output, CgiResponse& response) {
    response = CgiResponse();
    bool haveStatus = false;
    bool haveLocation = false;
    bool haveType = false;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t lf = output.find('\n', pos);
        if (lf == std::string::npos || lf - pos > kCgiHeaderLineBound)
            return false;
        std::string line = output.substr(pos, lf - pos);
        pos = lf + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            break;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            return false;
        const std::string name = line.substr(0, colon);
        const std::string value = TrimmedBlanks(line.substr(colon + 1));
        if (!IsToken(name) || !IsFieldValue(value))
            return false;
        if (SameHeaderName(name, "Status")) {
            if (haveStatus || !ParseStatus(value, response.status, response.reason))
                return false;
            haveStatus = true;
            continue;
        }
        haveLocation = haveLocation || SameHeaderName(name, "Location");
        haveType = haveType || SameHeaderName(name, "Content-type");
        response.headers.emplace_back(name, value);
    }
    if (!haveStatus && !haveLocation && !haveType)
        return false;
    if (!haveStatus && haveLocation) {
        response.status = 302;
        response.reason = ReasonPhrase(302);
    }
    response.body = output.substr(pos);
    return true;
}

const char* ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Content Too Large";
        case 421:
            return "Misdirected Request";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return "Unknown";
    }
}
