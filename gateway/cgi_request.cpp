/*
 * Translates a parsed HTTP request into what a CGI program expects: CgiMetaVariables builds the
 * environment entries and CgiArguments the command-line words. Request headers become HTTP_
 * variables through IsNameChar and VariableName, and query words are decoded by PercentDecoded.
 * The functions keep no state and work only on what they are given.
 */
#include "gateway/cgi_request.h"

#include <cstddef>

#include "os/ascii.h"

namespace {

// An underscore is not accepted: X_A and X-A would otherwise both become the same variable.
bool IsNameChar(unsigned char c) {
    return IsAsciiLetter(static_cast<char>(c)) || IsAsciiDigit(static_cast<char>(c)) || c == '-';
}

std::string VariableName(const std::string& header) {
    std::string name = "HTTP_";
    for (char c : header) {
        if (c == '-')
            name += '_';
        else
            name += static_cast<char>(FoldAscii(static_cast<unsigned char>(c)));
    }
    return name;
}

// A plus is copied as it stands, since CgiArguments has already split at the separators. On false,
// out may hold a part of the word and is not to be used.
bool PercentDecoded(const std::string& word, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '%') {
            out += word[i];
            continue;
        }
        // A malformed escape, and one that spells NUL, refuse the whole word.
        const int byte = PercentEscapeAt(word, i);
        if (byte <= 0)
            return false;
        out += static_cast<char>(byte);
        // With the loop's own step this passes the three characters of an escape: in %41b the next
        // one read is b.
        i += 2;
    }
    return true;
}

}  // namespace

// The first match wins when a name is repeated. The pointer leads into the list and holds only
// while the list is unchanged.
const std::string* FindHeader(const HeaderList& headers, const std::string& name) {
    for (const auto& header : headers) {
        if (SameHeaderName(header.first, name))
            return &header.second;
    }
    return nullptr;
}

HeaderList CgiMetaVariables(const GatewayRequest& request, const std::string& serverName,
                            int serverPort, const std::string& scriptName) {
    HeaderList variables = {
        {"GATEWAY_INTERFACE", "CGI/1.1"},
        {"SERVER_SOFTWARE", "tunlet-serve"},
        {"SERVER_NAME", serverName},
        {"SERVER_PORT", std::to_string(serverPort)},
        {"SERVER_PROTOCOL", request.protocol},
        {"REQUEST_METHOD", request.method},
        {"QUERY_STRING", request.query},
        {"SCRIPT_NAME", scriptName},
        {"REMOTE_ADDR", request.remoteAddress},
    };
    // A POST with an empty body still gets CONTENT_LENGTH 0; a GET without a body gets neither
    // variable.
    if (!request.body.empty() || request.method == "POST") {
        variables.emplace_back("CONTENT_LENGTH", std::to_string(request.body.size()));
        if (const std::string* type = FindHeader(request.headers, "Content-Type"))
            variables.emplace_back("CONTENT_TYPE", *type);
    }
    for (const auto& header : request.headers) {
        bool plain = !header.first.empty();
        for (char c : header.first) plain = plain && IsNameChar(static_cast<unsigned char>(c));
        // The two Content headers have their own variables above, and Authorization is kept from
        // the program. Proxy would become HTTP_PROXY, which many HTTP clients read as their proxy
        // setting.
        if (!plain || SameHeaderName(header.first, "Content-Length") ||
            SameHeaderName(header.first, "Content-Type") ||
            SameHeaderName(header.first, "Authorization") ||
            SameHeaderName(header.first, "Proxy")) {
            continue;
        }
        const std::string name = VariableName(header.first);
        bool joined = false;
        // Repeated headers share one variable: values a and b become "a, b" in the order received.
        for (auto& variable : variables) {
            if (variable.first == name) {
                variable.second += ", " + header.second;
                joined = true;
                break;
            }
        }
        if (!joined)
            variables.emplace_back(name, header.second);
    }
    return variables;
}

std::vector<std::string> CgiArguments(const std::string& query) {
    std::vector<std::string> words;
    // Tested before decoding, so only a literal equals sign marks a form; a%3Db is still a word
    // and becomes a=b.
    if (query.find('=') != std::string::npos)
        return words;
    std::size_t pos = 0;
    // The end position is allowed too, which gives an empty word for an empty query or a trailing
    // plus; the test below skips it.
    while (pos <= query.size()) {
        std::size_t plus = query.find('+', pos);
        if (plus == std::string::npos)
            plus = query.size();
        const std::string word = query.substr(pos, plus - pos);
        pos = plus + 1;
        if (word.empty())
            continue;
        std::string decoded;
        // One bad word discards the words before it as well, so the program never gets a partial
        // list.
        if (!PercentDecoded(word, decoded))
            return std::vector<std::string>();
        words.push_back(decoded);
    }
    return words;
}
