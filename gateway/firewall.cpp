#include "gateway/firewall.h"

#include <cstddef>

#include "html/host_port.h"
#include "os/ascii.h"

namespace {

bool Matches(const FirewallRule& rule, long profile, int port, const std::string& program) {
    return rule.enabled && rule.inbound && (rule.profiles & profile) != 0 &&
           (rule.protocol == kProtocolTcp || rule.protocol == kProtocolAny) &&
           PortListHolds(rule.localPorts, port) &&
           (rule.program.empty() || EqualFoldingAscii(rule.program, program));
}

}  // namespace

bool PortListHolds(const std::string& ports, int port) {
    const std::string all = TrimmedBlanks(ports);
    if (all.empty() || all == "*")
        return true;
    std::size_t begin = 0;
    while (begin <= all.size()) {
        std::size_t end = all.find(',', begin);
        if (end == std::string::npos)
            end = all.size();
        const std::string word = TrimmedBlanks(all.substr(begin, end - begin));
        begin = end + 1;
        const std::size_t dash = word.find('-');
        int low = 0;
        int high = 0;
        if (dash == std::string::npos) {
            if (ParsePort(word, low) && low == port)
                return true;
        } else if (ParsePort(TrimmedBlanks(word.substr(0, dash)), low) &&
                   ParsePort(TrimmedBlanks(word.substr(dash + 1)), high) && low <= port &&
                   port <= high) {
            return true;
        }
    }
    return false;
}

bool FirewallLetsIn(const FirewallState& state, int port, const std::string& program) {
    if (!state.enabled)
        return true;
    if (state.blockAllInbound)
        return false;
    bool allowed = state.defaultAllowInbound;
    for (const FirewallRule& rule : state.rules) {
        if (!Matches(rule, state.profile, port, program))
            continue;
        if (!rule.allow)
            return false;
        allowed = true;
    }
    return allowed;
}

std::string ProfileName(long profile) {
    if (profile & kProfileDomain)
        return "domain";
    if (profile & kProfilePublic)
        return "public";
    return "private";
}
