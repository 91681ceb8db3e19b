#include "os/request_variables.h"

#include <cstddef>

#include "os/ascii.h"

namespace {

const char* const kRequestPrefixes[] = {
    "HTTP_",     "REMOTE_",         "CONTENT_", "REQUEST_",  "SERVER_", "SCRIPT_",
    "PATH_INFO", "PATH_TRANSLATED", "AUTH_",    "SSL_",      "HTTPS",   "REDIRECT_",
    "CONTEXT_",  "CERT_",           "APPL_",    "INSTANCE_",
};
const char* const kRequestNames[] = {
    "QUERY_STRING", "GATEWAY_INTERFACE", "DOCUMENT_ROOT", "DOCUMENT_URI",
    "UNIQUE_ID",    "LOCAL_ADDR",        "LOGON_USER",    "UNMAPPED_REMOTE_USER",
    "URL",          "ALL_HTTP",          "ALL_RAW",
};

// A name's byte as names are compared: on Windows letters in any case, as the system compares
// environment names; on POSIX exactly, so that a session's own lower-case "http_proxy" stays.
unsigned char NameByte(char c) {
#ifdef _WIN32
    return FoldAscii(static_cast<unsigned char>(c));
#else
    return static_cast<unsigned char>(c);
#endif
}

// Whether `name` begins with `head` (written in capitals).
bool BeginsWith(std::string_view name, const char* head) {
    std::size_t i = 0;
    for (; head[i]; ++i) {
        if (i >= name.size() || NameByte(name[i]) != static_cast<unsigned char>(head[i]))
            return false;
    }
    return true;
}

bool Equals(std::string_view name, const char* other) {
    return BeginsWith(name, other) && std::char_traits<char>::length(other) == name.size();
}

}  // namespace

bool IsRequestVariable(std::string_view name) {
    for (const char* prefix : kRequestPrefixes) {
        if (BeginsWith(name, prefix))
            return true;
    }
    for (const char* exact : kRequestNames) {
        if (Equals(name, exact))
            return true;
    }
    return false;
}
