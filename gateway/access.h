// Who may be answered: the Host names served, and HTTP Basic credentials (RFC 7617).
#pragma once

#include <string>
#include <vector>

// True when the Host header `host` ("name" or "name:port") names one of `names` (ASCII case
// ignored; an IPv6 literal in brackets counts as its bracketed text) and, where it carries a
// port, that port is `port`. An empty or absent Host is refused.
bool HostAllowed(const std::string& host, const std::vector<std::string>& names, int port);

// Decodes the value of an Authorization header of the Basic scheme into the user's name and
// password (split at the first ":"). False for another scheme, malformed base64, no ":", or a
// decoded text holding a control byte.
bool DecodeBasicCredentials(const std::string& authorization, std::string& user,
                            std::string& password);

// Strict base64 (RFC 4648 section 4, padded); false for any other byte or a wrong length.
bool DecodeBase64(const std::string& text, std::string& bytes);
std::string EncodeBase64(const std::string& bytes);
