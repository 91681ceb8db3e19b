// The guard against commands sent by another site's page through the visitor's browser.
#pragma once

#include "html/messages.h"

// True when the request's own headers (HTTP_SEC_FETCH_SITE, HTTP_ORIGIN, HTTP_HOST in the
// environment) allow a command: Sec-Fetch-Site "same-origin" or "none"; or, without
// Sec-Fetch-Site, no Origin, or an http or https Origin whose host (ASCII case ignored) and
// port equal those of Host, a missing port on either side being the Origin scheme's default
// (80, 443). An Origin "null", one that cannot be read, or one without a Host to compare it
// with is refused. When false, `reason` is the sentence of the message table that says why.
bool CommandAllowed(Message& reason);
