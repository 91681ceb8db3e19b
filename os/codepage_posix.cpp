#include "os/codepage.h"

// Placeholders until the conversion is built.
std::string HostFromText(const std::string& text) {
    return text;
}
std::string TextFromHost(const std::string& host) {
    return host;
}
