// This machine's network addresses, as the routing table and the interfaces tell them.
// Windows: the IP Helper API (gateway/machine_addresses_win32.cpp). Addresses are dotted IPv4.
#pragma once

#include <string>

// The source address that the system would use for the best route to the internet (no packet
// is sent: the routing table is asked). False when there is no such route.
bool BestRouteSourceAddress(std::string& address);

// True when `address` (dotted IPv4) is one of this machine's own addresses.
bool IsMachineAddress(const std::string& address);
