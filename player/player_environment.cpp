/*
 * Tells by name alone, ignoring ASCII case, whether an environment variable belongs to the web
 * request, so that StartPlayer can leave it out of the player's environment.
 */
#include "player/player_environment.h"

#include <cstddef>

#include "os/ascii.h"

namespace {

// Entries without a trailing underscore also take longer names: "HTTPS" covers HTTPS_KEYSIZE too.
const char* const kRequestPrefixes[] = {
    "HTTP_",     "REMOTE_",         "CONTENT_", "REQUEST_",  "SERVER_", "SCRIPT_",
    "PATH_INFO", "PATH_TRANSLATED", "AUTH_",    "SSL_",      "HTTPS",   "REDIRECT_",
    "CONTEXT_",  "CERT_",           "APPL_",    "INSTANCE_",
};
// Compared whole, since a short entry such as "URL" would as a prefix also drop unrelated
// variables.
const char* const kRequestNames[] = {
    "QUERY_STRING", "GATEWAY_INTERFACE", "DOCUMENT_ROOT", "DOCUMENT_URI",
    "UNIQUE_ID",    "LOCAL_ADDR",        "LOGON_USER",    "UNMAPPED_REMOTE_USER",
    "URL",          "ALL_HTTP",          "ALL_RAW",
};

// Whether `name` begins with `head` (written in capitals), letters in any case.
bool BeginsWith(std::string_view name, const char* head) {
    std::size_t i = 0;
    for (; head[i]; ++i) {
        // The length test must come first, as a view has no terminator to stop at: PATH fails
        // "PATH_INFO" at i = 4 and is kept.
        if (i >= name.size() ||
            FoldAscii(static_cast<unsigned char>(name[i])) != static_cast<unsigned char>(head[i]))
            return false;
    }
    return true;
}

bool Equals(std::string_view name, const char* other) {
    // With the prefix matched, equal lengths leave no tail: URLS begins with "URL", but 3 is not
    // 4.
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
