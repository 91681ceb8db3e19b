// The gateway's platform layer: the system's HTTP server, running the program, the system's
// cryptography, the network's addresses, the logon start and the files beside the program.
// One implementation per platform (*_win32.cpp); the gateway's own texts here are UTF-8, the
// program's arguments and meta-variables its code page 932 bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "gateway/answer.h"
#include "gateway/cgi_request.h"

// The HTTP server of the system (the HTTP Server API on Windows): it parses HTTP and keeps the
// connections; the gateway takes whole requests from it and hands it whole answers. Receive and
// Send may be called from several threads at once.
class HttpService {
public:
    enum OpenResult {
        kOpened = 0,
        kInUse = 1,         // another program has the port or the address
        kAccessDenied = 2,  // this user may not take the address (no URL reservation)
        kFailed = 3,        // the service is not there or refused for another reason
    };

    HttpService();
    ~HttpService();
    HttpService(const HttpService&) = delete;
    HttpService& operator=(const HttpService&) = delete;

    // Takes every request for `urls` ("http://127.0.0.1:8080/", "http://+:8080/"). On failure
    // `url` is the one refused and `detail` the system's error in a few words.
    OpenResult Open(const std::vector<std::string>& urls, std::string& url, std::string& detail);

    // Waits for the next request and fills `request`. A body of up to kBodyBound bytes is read
    // whole; a longer one (declared or sent) is left unread with bodyTooLarge set. A request
    // whose headers pass the service's own bound is answered 431 here and not returned, and so
    // is one whose body does not come whole within a bounded wait (408).
    // Returns false once the service has failed or is closed; `id` names the request for Send.
    bool Receive(GatewayRequest& request, unsigned long long& id);

    // Sends `answer` to request `id`, adding Content-Length. The connection stays open for the
    // client's next request unless `disconnect`. A client that reads the answer too slowly is
    // cut off, so that it holds the caller a bounded time.
    void Send(unsigned long long id, const GatewayAnswer& answer, bool disconnect);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Runs `program` (a full path) in `folder` with `args` (code page 932 words, each one argument
// by the C runtime's rules), an environment of the gateway's own minus any HTTP_ or CGI name,
// plus `variables` (code page 932), and `body` on its standard input. Its standard output is
// gathered up to kOutputBound bytes; its standard error goes nowhere. The run is ended after
// `timeoutMilliseconds`. Nothing of the gateway's is inherited but the two pipes. A start that
// fails for lack of the system's resources is tried once more.
CgiRunResult RunCgiProgram(const std::string& program, const std::string& folder,
                           const std::vector<std::string>& args, const HeaderList& variables,
                           const std::string& body, int timeoutMilliseconds);

// PBKDF2 with HMAC-SHA256 (RFC 8018) by the system's cryptography: 32 bytes into `key`.
bool DerivePbkdf2Sha256(const std::string& password, const std::string& salt,
                        unsigned long iterations, std::string& key);

// `count` bytes from the system's cryptographic random generator.
bool SystemRandom(std::size_t count, std::string& bytes);

// The source address that the system would use for the best route to the internet (no packet
// is sent: the routing table is asked). False when there is no such route.
bool BestRouteSourceAddress(std::string& address);

// True when `address` (dotted IPv4) is one of this machine's own addresses.
bool IsMachineAddress(const std::string& address);

// This computer's name, and the user's name ("name") and logon name ("DOMAIN\name").
std::string ComputerName();
std::string UserName();
std::string UserLogonName();

// The full path of this program, and of the folder it stands in.
std::string ProgramPath();
std::string FolderOf(const std::string& path);

// `path` made absolute against the current folder; empty when it names no folder.
std::string AbsoluteFolderPath(const std::string& path);

// `name` joined to `folder` with the separator.
std::string JoinPath(const std::string& folder, const std::string& name);

// True when `path` names a file (not a folder).
bool FileExists(const std::string& path);

enum class ReadResult { kRead, kMissing, kUnreadable, kTooLarge };
// Reads the whole file at `path` if it holds at most `bound` bytes.
ReadResult ReadSmallFile(const std::string& path, std::size_t bound, std::string& contents);

// Creates the file at `path`, which must not exist yet, readable by this user only, holding
// `contents`. False when it exists or cannot be written (nothing is left behind then).
bool CreatePrivateFile(const std::string& path, const std::string& contents);

// The start at this user's logon: a value named `name` under the user's Run key whose command
// line is `program` with `args` (UTF-8, quoted by the C runtime's rules). `command` receives
// the command line written; Remove says whether there was a value to remove.
bool SetRunAtLogon(const std::string& name, const std::string& program,
                   const std::vector<std::string>& args, std::string& command);
bool RemoveRunAtLogon(const std::string& name, bool& existed);

// Makes standard output and error go out as they are written (a terminal or a pipe alike).
void PrepareConsole();

// The firewall of the network's current profile (the most closed one when several networks are
// connected) and its rules, read through the system's firewall API. False when it cannot be
// read (no firewall service, an API that answers nothing).
struct FirewallState;
bool ReadFirewallState(FirewallState& state);

// The user's Music folder (the system's known folder) in code page 932, exactly, and as UTF-8
// for the gateway's lines. False when the system names none, or when a character of it has no
// code page 932 form (the settings file could not name it).
bool MusicFolder(std::string& text, std::string& utf8);

// The folder of tunlet's own files under the user's local application data
// ("%LOCALAPPDATA%\tunlet"), made when missing; empty when it cannot be.
std::string LocalStateFolder();

// Leaves the console, whose window closes with it when no other program shares it, and sends
// standard output and error to the end of the file at `logPath` from here on. False when the
// file cannot be opened (the output is lost then, as it would be without a console).
bool DetachToLog(const std::string& logPath);

// Notes this process's id in the file at `path` (replacing what it held), for --stop.
bool NoteThisProcess(const std::string& path);

// The process noted in the file at `path`, when it still runs and its executable is
// `programName` (a file name, letter case aside): its id. 0 otherwise.
unsigned long NotedProcess(const std::string& path, const std::string& programName);

// Ends the process `id` (a noted one) and waits for its end, at most `milliseconds`. True once
// it has ended.
bool EndProcess(unsigned long id, int milliseconds);

// The top-level windows of this desktop: each window class with the full path of the
// executable of its process (UTF-8; empty when that process cannot be asked), each pair once
// (the first window of it counts), the shown windows first, else in the order the system
// lists them.
struct WindowOwner {
    std::string windowClass;
    std::string program;
    bool visible = false;
};
std::vector<WindowOwner> TopLevelWindowOwners();
