// The guard against commands sent by another site's page through the visitor's browser.
#pragma once

#include <string>

// True when the request's own headers (HTTP_SEC_FETCH_SITE, HTTP_ORIGIN, HTTP_HOST in the
// environment) allow a command: Sec-Fetch-Site absent, "same-origin" or "none"; and, without
// Sec-Fetch-Site, no Origin or one whose host and port equal Host. Otherwise false, with a
// short plain-text explanation in `reason`.
bool CommandAllowed(std::string& reason);
