/*
 * Checks IsRequestVariable from both sides, with names it must claim and names it must leave to
 * the session, and pins how letter case counts on each platform.
 */
#include "os/request_variables.h"

#include <gtest/gtest.h>

TEST(RequestVariables, TheRequestsVariablesAreKnown) {
    // The bare "HTTP_" counts too, since a prefix needs nothing after it.
    for (const char* name :
         {"HTTP_COOKIE",       "HTTP_PROXY",      "HTTP_",           "QUERY_STRING",
          "REMOTE_ADDR",       "REMOTE_USER",     "CONTENT_LENGTH",  "CONTENT_TYPE",
          "REQUEST_METHOD",    "REQUEST_URI",     "SERVER_NAME",     "SERVER_SOFTWARE",
          "GATEWAY_INTERFACE", "SCRIPT_NAME",     "SCRIPT_FILENAME", "PATH_INFO",
          "PATH_TRANSLATED",   "AUTH_TYPE",       "DOCUMENT_ROOT",   "HTTPS",
          "SSL_CLIENT_S_DN",   "REDIRECT_STATUS", "CONTEXT_PREFIX",  "UNIQUE_ID",
          "ALL_HTTP",          "LOGON_USER"}) {
        EXPECT_TRUE(IsRequestVariable(name)) << name;
    }
}

TEST(RequestVariables, TheSessionsVariablesStay) {
    // Near misses matter here: "HTTP" lacks the prefix's underscore, "PATHEXT" parts from
    // "PATH_INFO" at its fifth letter, and "URLS" and "QUERY_STRINGS" run one letter past names
    // that must match whole.
    for (const char* name :
         {"HOME", "XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY", "PULSE_SERVER",
          "DBUS_SESSION_BUS_ADDRESS", "PATH", "PATHEXT", "LANG", "LC_ALL", "LC_CTYPE", "XAUTHORITY",
          "USER", "SYSTEMROOT", "=C:", "URLS", "QUERY_STRINGS", "HTTP", ""}) {
        EXPECT_FALSE(IsRequestVariable(name)) << name;
    }
}

TEST(RequestVariables, LetterCaseCountsAsThePlatformCountsIt) {
#ifdef _WIN32
    // One name for the prefix table, the next for the table of whole names.
    EXPECT_TRUE(IsRequestVariable("Http_Cookie"));
    EXPECT_TRUE(IsRequestVariable("query_string"));
#else
    // The session's own proxy setting, not a header.
    EXPECT_FALSE(IsRequestVariable("http_proxy"));
    EXPECT_FALSE(IsRequestVariable("query_string"));
#endif
}
