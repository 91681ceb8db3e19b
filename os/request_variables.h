// Which environment variables belong to a request rather than to the session. The program runs
// with the request in its environment: the web server puts every header there (a "Proxy:"
// header becomes HTTP_PROXY, which many programs take for their proxy), the query, the
// visitor's address and name. The player outlives the request and must not act on any of it;
// what it needs of the session it runs in (HOME, XDG_RUNTIME_DIR, DISPLAY, WAYLAND_DISPLAY,
// PULSE_SERVER, DBUS_SESSION_BUS_ADDRESS, PATH, LANG and LC_*, and whatever else the server was
// told to pass on) stays. The gateway, a web server itself, passes none of its own such
// variables on to the CGI program, whose request variables are only the ones it sets.
#pragma once

#include <string_view>

// Whether the environment variable `name` is one that a web server sets for the request (the
// CGI meta-variables and the ones common servers add beside them): every name that begins with
// HTTP_, REMOTE_, CONTENT_, REQUEST_, SERVER_, SCRIPT_, PATH_INFO, PATH_TRANSLATED, AUTH_,
// SSL_, HTTPS, REDIRECT_, CONTEXT_, CERT_, APPL_, INSTANCE_, and the names QUERY_STRING,
// GATEWAY_INTERFACE, DOCUMENT_ROOT, DOCUMENT_URI, UNIQUE_ID, LOCAL_ADDR, LOGON_USER,
// UNMAPPED_REMOTE_USER, URL, ALL_HTTP and ALL_RAW. On Windows letters are compared without
// regard to case, as the system compares names; on POSIX, where servers write them in capitals
// and a session's own "http_proxy" is lower case, exactly.
bool IsRequestVariable(std::string_view name);
