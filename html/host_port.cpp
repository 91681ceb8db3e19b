#include "html/host_port.h"

#include <cstddef>

#include "os/ascii.h"

bool ParsePort(std::string_view text, int& port) {
    int value = 0;
    if (text.size() > 5 || !ParseDecimal(text, value) || value > 65535)
        return false;
    port = value;
    return true;
}

bool SplitHostAndPort(std::string_view text, HostAndPort& out) {
    std::size_t hostEnd;
    if (!text.empty() && text[0] == '[') {
        hostEnd = text.find(']');
        if (hostEnd == std::string_view::npos)
            return false;
        ++hostEnd;
        if (hostEnd < text.size() && text[hostEnd] != ':')
            return false;
    } else {
        hostEnd = text.find(':');
        if (hostEnd == std::string_view::npos)
            hostEnd = text.size();
    }
    if (hostEnd == 0)
        return false;
    out.host = text.substr(0, hostEnd);
    out.hasPort = hostEnd < text.size();
    out.port = out.hasPort ? text.substr(hostEnd + 1) : std::string_view();
    return true;
}
