// The gateway's command line.
#pragma once

#include <string>
#include <vector>

struct GatewayOptions {
    std::string address = "127.0.0.1";  // empty with --lan: the address is looked up
    int port = 8080;
    std::string dir;  // empty: the folder the program stands in
    bool lan = false;
    bool noAuth = false;
    bool install = false;
    bool uninstall = false;
    bool stop = false;        // --stop: end the server that the start at logon runs
    bool findPlayer = false;  // --find-player: list the windows' classes and programs
    bool logon = false;       // --logon: started at logon, without a console, logging to a file
    bool help = false;
    int cgiSeconds = 30;  // a run of the program longer than this is ended and answered 504
};

// Reads `args` (without the program's name). False with `error` set to one line for an unknown
// or repeated option, a missing or malformed value ("--listen" takes ADDR:PORT with ADDR a
// dotted IPv4 address or empty, PORT 1-65535), or options that contradict each other (--lan
// with an address of its own, two of --install, --uninstall, --stop and --find-player).
bool ParseGatewayOptions(const std::vector<std::string>& args, GatewayOptions& options,
                         std::string& error);

// The options that start the same gateway again at logon: "--logon", then every serving option
// given, none of --install, --uninstall, --stop, --find-player and --help; the folder given as
// `absoluteDir` when one was given.
std::vector<std::string> RunAtLogonArguments(const GatewayOptions& options,
                                             const std::string& absoluteDir);

// The two command lines an administrator runs once where Windows refuses `url` to this user:
// the URL reservation for the user `logonName` ("DOMAIN\\name", quoted, since a name may hold
// blanks) and the firewall rule that lets the home network reach `port`.
std::vector<std::string> AdministratorLines(const std::string& url, const std::string& logonName,
                                            int port);

// The one command line an administrator runs so that the firewall lets `port` in on networks
// of `profile` ("private", "public" or "domain").
std::string FirewallRuleLine(int port, const std::string& profile);

// The settings file that the first run in a folder writes: the page opens on, and is rooted
// at, `musicFolder` (code page 932 text); under `lan`, the player is the file's alone.
std::string FirstSettings(const std::string& musicFolder, bool lan);

// True for an address of 127.0.0.0/8.
bool IsLoopbackAddress(const std::string& address);

// True for a dotted IPv4 address of four numbers 0-255 without leading zeros.
bool IsIPv4Address(const std::string& address);

// The usage text, for --help and after a refused command line.
const char* GatewayUsage();
