#include "gateway/options.h"

#include <cstddef>

#include "os/ascii.h"

namespace {

bool ParseNumber(const std::string& text, int low, int high, int& value) {
    int v = 0;
    if (text.size() > 5 || (text.size() > 1 && text[0] == '0') || !ParseDecimal(text, v) ||
        v < low || v > high)
        return false;
    value = v;
    return true;
}

}  // namespace

bool IsIPv4Address(const std::string& address) {
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = address.find('.', pos);
        const bool last = part == 3;
        // The first three parts need a dot after them and the fourth must have none, so "1.2.3"
        // fails at its third part and "1.2.3.4." at its fourth.
        if (last != (dot == std::string::npos))
            return false;
        const std::string number = address.substr(pos, last ? std::string::npos : dot - pos);
        int value = 0;
        if (!ParseNumber(number, 0, 255, value))
            return false;
        pos = dot + 1;
    }
    return true;
}

// The full address check comes first, since the prefix alone would also accept a host name such as
// "127.example".
bool IsLoopbackAddress(const std::string& address) {
    return IsIPv4Address(address) && address.compare(0, 4, "127.") == 0;
}

bool ParseGatewayOptions(const std::vector<std::string>& args, GatewayOptions& options,
                         std::string& error) {
    bool listenGiven = false;
    bool dirGiven = false;
    bool timeoutGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool takesValue = arg == "--listen" || arg == "--dir" || arg == "--cgi-timeout";
        if (takesValue && i + 1 >= args.size()) {
            error = arg + " needs a value";
            return false;
        }
        bool repeated = false;
        if (arg == "--listen") {
            repeated = listenGiven;
            listenGiven = true;
            const std::string& value = args[++i];
            const std::size_t colon = value.rfind(':');
            const std::string address =
                colon == std::string::npos ? std::string() : value.substr(0, colon);
            if (colon == std::string::npos || (!address.empty() && !IsIPv4Address(address)) ||
                !ParseNumber(value.substr(colon + 1), 1, 65535, options.port)) {
                error = "--listen takes ADDRESS:PORT (an IPv4 address and a port 1-65535), not " +
                        value;
                return false;
            }
            options.address = address;
        } else if (arg == "--dir") {
            repeated = dirGiven;
            dirGiven = true;
            options.dir = args[++i];
            if (options.dir.empty()) {
                error = "--dir needs a folder";
                return false;
            }
        } else if (arg == "--cgi-timeout") {
            repeated = timeoutGiven;
            timeoutGiven = true;
            if (!ParseNumber(args[++i], 1, 3600, options.cgiSeconds)) {
                error = "--cgi-timeout takes a number of seconds from 1 to 3600";
                return false;
            }
        } else if (arg == "--lan") {
            repeated = options.lan;
            options.lan = true;
        } else if (arg == "--no-auth") {
            repeated = options.noAuth;
            options.noAuth = true;
        } else if (arg == "--install") {
            repeated = options.install;
            options.install = true;
        } else if (arg == "--uninstall") {
            repeated = options.uninstall;
            options.uninstall = true;
        } else if (arg == "--stop") {
            repeated = options.stop;
            options.stop = true;
        } else if (arg == "--find-player") {
            repeated = options.findPlayer;
            options.findPlayer = true;
        } else if (arg == "--logon") {
            repeated = options.logon;
            options.logon = true;
        } else if (arg == "--help" || arg == "-h" || arg == "/?") {
            options.help = true;
        } else {
            error = "unknown option " + arg;
            return false;
        }
        if (repeated) {
            error = arg + " is given twice";
            return false;
        }
    }
    const int actions = options.install + options.uninstall + options.stop + options.findPlayer;
    if (actions > 1) {
        error = "--install, --uninstall, --stop and --find-player contradict each other";
        return false;
    }
    if (options.lan) {
        if (listenGiven && !options.address.empty()) {
            error = "--lan finds the address itself: give --listen :PORT for another port";
            return false;
        }
        options.address.clear();
    } else if (options.address.empty()) {
        error = "--listen :PORT without an address needs --lan";
        return false;
    }
    return true;
}

std::vector<std::string> RunAtLogonArguments(const GatewayOptions& options,
                                             const std::string& absoluteDir) {
    std::vector<std::string> args;
    args.push_back("--logon");
    if (options.lan) {
        args.push_back("--lan");
        if (options.port != 8080) {
            args.push_back("--listen");
            args.push_back(":" + std::to_string(options.port));
        }
    } else if (options.address != "127.0.0.1" || options.port != 8080) {
        args.push_back("--listen");
        args.push_back(options.address + ":" + std::to_string(options.port));
    }
    if (!options.dir.empty()) {
        args.push_back("--dir");
        args.push_back(absoluteDir);
    }
    if (options.noAuth)
        args.push_back("--no-auth");
    if (options.cgiSeconds != 30) {
        args.push_back("--cgi-timeout");
        args.push_back(std::to_string(options.cgiSeconds));
    }
    return args;
}

std::vector<std::string> AdministratorLines(const std::string& url, const std::string& logonName,
                                            int port) {
    return {"netsh http add urlacl url=" + url + " user=\"" + logonName + "\"",
            FirewallRuleLine(port, "private")};
}

std::string FirewallRuleLine(int port, const std::string& profile) {
    return "netsh advfirewall firewall add rule name=\"tunlet-serve\" dir=in action=allow "
           "protocol=TCP localport=" +
           std::to_string(port) + " profile=" + profile;
}

std::string FirstSettings(const std::string& musicFolder, bool lan) {
    std::string text = "[tunlet]\r\n";
    if (!musicFolder.empty())
        text += "currentFolder=" + musicFolder + "\r\nrootFolder=" + musicFolder + "\r\n";
    if (lan)
        text += "fixedPlayer=1\r\n";
    return text;
}

const char* GatewayUsage() {
    return "usage: tunlet-serve [--listen ADDRESS:PORT] [--dir FOLDER] [--lan] [--no-auth]\n"
           "                    [--cgi-timeout SECONDS] [--install | --stop | --uninstall]\n"
           "       tunlet-serve --find-player\n"
           "Serves tunlet.exe of FOLDER (default: the folder of tunlet-serve.exe) on\n"
           "127.0.0.1:8080, or with --lan on this computer's address on the home network,\n"
           "with a password. --install starts it so at every logon, without a window, its\n"
           "log in %LOCALAPPDATA%\\tunlet\\tunlet-serve.log; --stop ends that server;\n"
           "--uninstall ends it and removes the start. --find-player lists the window\n"
           "classes and programs of the running programs, for pclass and ppath.\n";
}
