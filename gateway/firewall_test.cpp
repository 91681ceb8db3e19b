#include "gateway/firewall.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FirewallTest, PortLists) {
    struct Case {
        const char* ports;
        int port;
        bool holds;
    };
    const Case cases[] = {
        {"*", 8080, true},
        {"", 8080, true},
        {"8080", 8080, true},
        {"80", 8080, false},
        {"80, 8080 ,443", 8080, true},
        {"8000-8100", 8080, true},
        {"8000 - 8100", 8100, true},
        {"8081-9000", 8080, false},
        {"80,8000-8079", 8080, false},
        // Words it cannot read hold nothing, and do not spoil the others.
        {"RPC,8080", 8080, true},
        {"RPC", 8080, false},
        {"-8080", 8080, false},
        {"08080x", 8080, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PortListHolds(c.ports, c.port), c.holds) << c.ports << " " << c.port;
}

FirewallRule Allow(long profiles, const char* ports = "8080", const char* program = "") {
    FirewallRule rule;
    rule.enabled = rule.inbound = rule.allow = true;
    rule.protocol = kProtocolTcp;
    rule.profiles = profiles;
    rule.localPorts = ports;
    rule.program = program;
    return rule;
}

TEST(FirewallTest, WhatLetsThePortIn) {
    const std::string program = "C:\\tunlet\\tunlet-serve.exe";
    FirewallState state;
    state.profile = kProfilePublic;
    // No rule, inbound blocked by default: the phone would time out.
    EXPECT_FALSE(FirewallLetsIn(state, 8080, program));
    // The rule that the printed line makes, for another profile than the network's.
    state.rules = {Allow(kProfilePrivate)};
    EXPECT_FALSE(FirewallLetsIn(state, 8080, program));
    state.profile = kProfilePrivate;
    EXPECT_TRUE(FirewallLetsIn(state, 8080, program));
    EXPECT_FALSE(FirewallLetsIn(state, 9090, program));

    struct Case {
        const char* what;
        FirewallRule rule;
        bool letsIn;
    };
    FirewallRule disabled = Allow(kProfilePrivate);
    disabled.enabled = false;
    FirewallRule outbound = Allow(kProfilePrivate);
    outbound.inbound = false;
    FirewallRule udp = Allow(kProfilePrivate);
    udp.protocol = 17;
    FirewallRule any = Allow(kProfilePrivate | kProfilePublic, "*");
    any.protocol = kProtocolAny;
    const Case cases[] = {
        {"a disabled rule", disabled, false},
        {"an outbound rule", outbound, false},
        {"a UDP rule", udp, false},
        {"any protocol, any port, two profiles", any, true},
        {"for this program, another letter case",
         Allow(kProfilePrivate, "*", "c:\\TUNLET\\tunlet-serve.exe"), true},
        {"for another program", Allow(kProfilePrivate, "*", "C:\\other.exe"), false},
    };
    for (const Case& c : cases) {
        FirewallState s;
        s.profile = kProfilePrivate;
        s.rules = {c.rule};
        EXPECT_EQ(FirewallLetsIn(s, 8080, program), c.letsIn) << c.what;
    }
}

TEST(FirewallTest, BlockingWinsAndTheFirewallMayBeOff) {
    const std::string program = "C:\\tunlet-serve.exe";
    FirewallState state;
    state.profile = kProfilePrivate;
    FirewallRule block = Allow(kProfilePrivate, "8000-9000");
    block.allow = false;
    state.rules = {Allow(kProfilePrivate), block};
    EXPECT_FALSE(FirewallLetsIn(state, 8080, program));
    state.rules = {Allow(kProfilePrivate)};
    state.blockAllInbound = true;
    EXPECT_FALSE(FirewallLetsIn(state, 8080, program));
    state.blockAllInbound = false;
    state.rules.clear();
    state.defaultAllowInbound = true;
    EXPECT_TRUE(FirewallLetsIn(state, 8080, program));
    state.defaultAllowInbound = false;
    state.enabled = false;
    state.blockAllInbound = true;
    EXPECT_TRUE(FirewallLetsIn(state, 8080, program));
}

TEST(FirewallTest, ProfileNamesAsNetshWritesThem) {
    EXPECT_EQ(ProfileName(kProfilePrivate), "private");
    EXPECT_EQ(ProfileName(kProfilePublic), "public");
    EXPECT_EQ(ProfileName(kProfileDomain), "domain");
}

}  // namespace
