// Whether the system's firewall lets the home network reach the gateway's port: the rules as
// the firewall keeps them, judged here, and read by the platform (gateway/firewall_win32.cpp).
#pragma once

#include <string>
#include <vector>

// The network profiles, as bits (the firewall's own values).
constexpr long kProfileDomain = 1;
constexpr long kProfilePrivate = 2;
constexpr long kProfilePublic = 4;

// The protocols a rule may name: TCP, and any.
constexpr int kProtocolTcp = 6;
constexpr int kProtocolAny = 256;

// One rule of the firewall, as far as the judgement needs it.
struct FirewallRule {
    bool enabled = false;
    bool inbound = false;
    bool allow = false;
    int protocol = kProtocolAny;
    long profiles = 0;       // the profiles it holds for (bits above)
    std::string localPorts;  // "*", "8080", "80,8000-8100", empty for any
    std::string program;     // the program it is for (UTF-8), empty for any
};

// What the firewall of the network's profile does with the port.
struct FirewallState {
    long profile = 0;              // the current profile (one bit)
    bool enabled = true;           // the firewall is on for it
    bool blockAllInbound = false;  // "block all incoming connections", whatever the rules say
    bool defaultAllowInbound = false;
    std::vector<FirewallRule> rules;
};

// True when `ports` (a rule's local ports: "*", empty, numbers and ranges "a-b" separated by
// commas, blanks around them) holds `port`. A word it cannot read holds nothing.
bool PortListHolds(const std::string& ports, int port);

// True when a TCP connection from the network to `port` of `program` (its full path, UTF-8,
// compared without regard to ASCII letter case) gets in: the firewall is off for the profile,
// or it lets in no more than it blocks: an enabled inbound block rule that matches wins over
// any allow rule; otherwise a matching enabled inbound allow rule, or an inbound default of
// allow, lets it in.
bool FirewallLetsIn(const FirewallState& state, int port, const std::string& program);

// The name netsh gives the profile bit `profile`: "domain", "private" or "public".
std::string ProfileName(long profile);

// The firewall of the network's current profile (the most closed one when several networks are
// connected) and its rules, read through the system's firewall API (Windows:
// gateway/firewall_win32.cpp). False when it cannot be read (no firewall service, an API that
// answers nothing).
bool ReadFirewallState(FirewallState& state);
