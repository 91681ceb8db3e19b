// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gateway/machine_addresses.h"

namespace {

std::string AddressText(const IN_ADDR& address) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&address);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

// This machine's IPv4 addresses, each with its interface's number.
std::vector<std::pair<NET_IFINDEX, std::string>> MachineAddresses() {
    std::vector<std::pair<NET_IFINDEX, std::string>> addresses;
    PMIB_UNICASTIPADDRESS_TABLE table = nullptr;
    if (GetUnicastIpAddressTable(AF_INET, &table) != NO_ERROR)
        return addresses;
    for (ULONG i = 0; i < table->NumEntries; ++i) {
        const MIB_UNICASTIPADDRESS_ROW& row = table->Table[i];
        if (row.Address.si_family == AF_INET)
            addresses.emplace_back(row.InterfaceIndex, AddressText(row.Address.Ipv4.sin_addr));
    }
    FreeMibTable(table);
    return addresses;
}

}  // namespace

bool BestRouteSourceAddress(std::string& address) {
    // A public address stands for "the internet": only the routing table is asked.
    SOCKADDR_INET destination = {};
    destination.Ipv4.sin_family = AF_INET;
    // 192.0.2.1, of the block set aside for documentation (RFC 5737): no one's address.
    const unsigned char kPublicAddress[4] = {192, 0, 2, 1};
    std::memcpy(&destination.Ipv4.sin_addr, kPublicAddress, sizeof kPublicAddress);
    MIB_IPFORWARD_ROW2 route = {};
    SOCKADDR_INET source = {};
    if (GetBestRoute2(nullptr, 0, nullptr, &destination, 0, &route, &source) == NO_ERROR &&
        source.si_family == AF_INET) {
        address = AddressText(source.Ipv4.sin_addr);
        return address != "0.0.0.0";
    }
    // Where the system picks no source itself (Wine), the route's interface has it: its own
    // address that is not a loopback one.
    MIB_IPFORWARDROW best = {};
    if (GetBestRoute(destination.Ipv4.sin_addr.s_addr, 0, &best) != NO_ERROR)
        return false;
    for (const auto& own : MachineAddresses()) {
        if (own.first == best.dwForwardIfIndex && own.second.compare(0, 4, "127.") != 0 &&
            own.second != "0.0.0.0") {
            address = own.second;
            return true;
        }
    }
    return false;
}

bool IsMachineAddress(const std::string& address) {
    for (const auto& own : MachineAddresses()) {
        if (own.second == address)
            return true;
    }
    return false;
}
