// The host and port of an authority as a Host header or the part of an Origin after "://"
// writes it ("host", "host:port", "[v6]", "[v6]:port"). Pure text work on ASCII; each reader
// keeps its own rule for what a missing or empty port means.
#pragma once

#include <string_view>

// A port as a URL writes it: one to five decimal digits, leading zeros allowed, of a value 0
// to 65535. False for anything else (no sign, no blank), with `port` untouched.
bool ParsePort(std::string_view text, int& port);

// The parts of an authority, views into the text read.
struct HostAndPort {
    std::string_view host;  // an IPv6 literal with its brackets
    bool hasPort = false;   // a ":" follows the host
    std::string_view port;  // what follows that ":", possibly empty (not read as a number)
};

// Splits `text` at the ":" after its host: the first ":" of a host name, the one right after
// the "]" of an IPv6 literal. False when there is no host, when a "[" has no "]", or when
// anything but ":" follows the "]". Bytes are not checked; a port is not read.
bool SplitHostAndPort(std::string_view text, HostAndPort& out);
