#include "html/host_port.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ParsePort, TakesOneToFiveDigitsUpTo65535) {
    struct Case {
        const char* text;
        bool read;
        int port;
    };
    const Case cases[] = {
        {"0", true, 0},        {"80", true, 80},         {"65535", true, 65535},
        {"08080", true, 8080}, {"00080", true, 80},      {"65536", false, 0},
        {"99999", false, 0},   {"000080", false, 0},     {"123456", false, 0},
        {"", false, 0},        {"+80", false, 0},        {"-1", false, 0},
        {" 80", false, 0},     {"80 ", false, 0},        {"8o", false, 0},
        {"0x50", false, 0},    {"4294967376", false, 0},
    };
    for (const Case& c : cases) {
        int port = -7;
        EXPECT_EQ(ParsePort(c.text, port), c.read) << c.text;
        EXPECT_EQ(port, c.read ? c.port : -7) << c.text;
    }
}

TEST(SplitHostAndPort, SplitsAtTheColonAfterTheHost) {
    struct Case {
        const char* text;
        bool split;
        const char* host;
        bool hasPort;
        const char* port;
    };
    const Case cases[] = {
        {"example.org", true, "example.org", false, ""},
        {"example.org:8080", true, "example.org", true, "8080"},
        {"example.org:", true, "example.org", true, ""},
        {"a:b:c", true, "a", true, "b:c"},
        {"[::1]", true, "[::1]", false, ""},
        {"[::1]:0", true, "[::1]", true, "0"},
        {"[fe80::1%25eth0]:65535", true, "[fe80::1%25eth0]", true, "65535"},
        {"[::1]:", true, "[::1]", true, ""},
        {"[::1]x", false, "", false, ""},
        {"[::1]8080", false, "", false, ""},
        {"[::1", false, "", false, ""},
        {"", false, "", false, ""},
        {":8080", false, "", false, ""},
        {"[]", true, "[]", false, ""},
    };
    for (const Case& c : cases) {
        HostAndPort parts;
        ASSERT_EQ(SplitHostAndPort(c.text, parts), c.split) << c.text;
        if (!c.split)
            continue;
        EXPECT_EQ(std::string(parts.host), c.host) << c.text;
        EXPECT_EQ(parts.hasPort, c.hasPort) << c.text;
        EXPECT_EQ(std::string(parts.port), c.port) << c.text;
    }
}

}  // namespace
