#include "gateway/serve.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gateway/access.h"
#include "gateway/answer.h"
#include "gateway/cgi_process.h"
#include "gateway/computer_and_user.h"
#include "gateway/console.h"
#include "gateway/firewall.h"
#include "gateway/gateway_files.h"
#include "gateway/http_service.h"
#include "gateway/machine_addresses.h"
#include "gateway/noted_process.h"
#include "gateway/options.h"
#include "gateway/password_file.h"
#include "gateway/run_at_logon.h"
#include "gateway/system_crypto.h"
#include "gateway/user_folders.h"
#include "gateway/window_owners.h"

namespace {

const char kRunValueName[] = "tunlet-serve";
const char kRunKeyText[] = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kPasswordFileName[] = "tunlet-serve.passwd";
// In the user's local application data: the log of the server started at logon, and the note
// of its process for --stop.
const char kLogFileName[] = "tunlet-serve.log";
const char kNoteFileName[] = "tunlet-serve.pid";
const char kProgramFileName[] = "tunlet-serve.exe";
// Requests answered at the same time: each waits for its run of the program.
const int kWorkers = 32;

void Say(const std::string& line) {
    std::fputs(("tunlet-serve: " + line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Returns the exit status 1, so that a caller can refuse and return in one statement. Functions
// returning bool write "Refuse(...) == 0", which is false.
int Refuse(const std::string& line) {
    std::fputs(("tunlet-serve: " + line + "\n").c_str(), stderr);
    std::fflush(stderr);
    return 1;
}

class Backend : public GatewayBackend {
public:
    Backend(std::string program, std::string folder, int timeoutMilliseconds,
            PasswordRecord password)
        : m_program(std::move(program)),
          m_folder(std::move(folder)),
          m_timeoutMilliseconds(timeoutMilliseconds),
          m_check(std::move(password), DerivePbkdf2Sha256, [] {
              return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now().time_since_epoch())
                                                .count());
          }) {}

    CgiRunResult RunProgram(const std::vector<std::string>& args, const HeaderList& variables,
                            const std::string& body) override {
        return RunCgiProgram(m_program, m_folder, args, variables, body, m_timeoutMilliseconds);
    }

    LoginResult CheckLogin(const std::string& authorization, const std::string& address) override {
        return m_check.Check(authorization, address);
    }

private:
    const std::string m_program;
    const std::string m_folder;
    const int m_timeoutMilliseconds;
    PasswordCheck m_check;
};

// Reads the password file, or makes it with a new password, printed this once. False (the
// reason said) when the file is damaged or cannot be read or made: never served without it.
bool LoadOrMakePassword(const std::string& path, PasswordRecord& record) {
    std::string contents;
    // Only a missing file leads on to making a password. The other results return, so a damaged or
    // unreadable file is left as it is for its owner to decide on.
    switch (ReadSmallFile(path, 4096, contents)) {
        case ReadResult::kRead: {
            std::string why;
            if (ParsePasswordFile(contents, record, why))
                return true;
            Refuse("the password file " + path + " is damaged (" + why +
                   "); delete it, and a new password is made at the next start");
            return false;
        }
        case ReadResult::kTooLarge:
            Refuse("the password file " + path +
                   " is damaged (it is too large); delete it, and a new password is made at "
                   "the next start");
            return false;
        case ReadResult::kUnreadable:
            Refuse("the password file " + path + " cannot be read");
            return false;
        case ReadResult::kMissing:
            break;
    }
    std::string random;
    std::string salt;
    // The 256 bytes are four times the least that the password maker asks for, because it skips
    // some of them. The 16 bytes of salt are the least that the file format takes.
    if (!SystemRandom(256, random) || !SystemRandom(16, salt))
        return Refuse("the system gives no random numbers for a password") == 0;
    const std::string password = PasswordFromRandom(random);
    record.user = UserName();
    record.iterations = kPasswordIterations;
    record.salt = salt;
    // A ":" in the name would shift the fields of the file, and Basic credentials end the name at
    // their first ":", so such a user could not log in.
    if (password.empty() || record.user.empty() || record.user.find(':') != std::string::npos ||
        !DerivePbkdf2Sha256(password, salt, record.iterations, record.hash)) {
        return Refuse("no password could be made for the user " + record.user) == 0;
    }
    // Written before the password is shown, so nobody notes down a password that no file can
    // check. If another start made the file in the meantime, this fails and that file stays.
    if (!CreatePrivateFile(path, FormatPasswordFile(record)))
        return Refuse("the password file " + path + " cannot be written") == 0;
    Say("a password was made, and is shown this once: user " + record.user + ", password " +
        password);
    Say("(only its hash is kept, in " + path + "; delete that file for a new password)");
    return true;
}

// --find-player: the window classes and programs of what runs, for pclass and ppath.
int FindPlayer() {
    Say("the windows of the running programs: the window class (pclass), then the program "
        "(ppath), the shown ones first:");
    for (const WindowOwner& owner : TopLevelWindowOwners()) {
        std::fputs((owner.windowClass + "\t" +
                    (owner.program.empty() ? std::string("(not known)") : owner.program) +
                    (owner.visible ? "" : "\t(hidden)") + "\n")
                       .c_str(),
                   stdout);
    }
    return 0;
}

// The running server that --install's start at logon noted, 0 for none.
unsigned long LogonServer() {
    const std::string state = LocalStateFolder();
    return state.empty() ? 0 : NotedProcess(JoinPath(state, kNoteFileName), kProgramFileName);
}

// Ends the server started at logon; says what it did when `say`.
bool StopLogonServer(bool say) {
    const unsigned long running = LogonServer();
    if (running == 0) {
        if (say)
            Say("no tunlet-serve started at logon is running");
        return true;
    }
    if (!EndProcess(running, 10000)) {
        Refuse("tunlet-serve (process " + std::to_string(running) + ") could not be ended");
        return false;
    }
    Say("ended tunlet-serve (process " + std::to_string(running) +
        "), which the start at logon "
        "had started");
    return true;
}

// The first run in a folder without tunlet.ini writes one that opens on the user's Music
// folder, as the root too, so that nobody types a path on a phone. An existing file is never
// touched; the program's own default stays for a folder that has none.
void WriteFirstSettings(const std::string& folder, bool lan) {
    const std::string ini = JoinPath(folder, "tunlet.ini");
    std::string contents;
    if (ReadSmallFile(ini, 0, contents) != ReadResult::kMissing)
        return;
    std::string music;
    std::string musicUtf8;
    const bool named = MusicFolder(music, musicUtf8);
    if (!CreatePrivateFile(ini, FirstSettings(named ? music : std::string(), lan))) {
        Refuse("there is no tunlet.ini in " + folder + ", and none can be written there");
        return;
    }
    if (named) {
        Say("made " + ini + ": the page opens on your Music folder " + musicUtf8 +
            ", and reaches nothing outside it (currentFolder, rootFolder)");
    } else {
        Say("made " + ini +
            " without a music folder (the system names none that the file can "
            "hold): set currentFolder and rootFolder in it");
    }
}

// Off the loopback (--lan): whether the firewall lets the home network in, read only; the one line
// that opens it when not.
void CheckFirewall(int port) {
    FirewallState state;
    if (!ReadFirewallState(state)) {
        Say("the firewall's settings cannot be read; if the phone cannot connect, run this once "
            "in a command prompt opened as administrator:");
        std::fprintf(stdout, "%s\n", FirewallRuleLine(port, "private").c_str());
        return;
    }
    if (FirewallLetsIn(state, port, ProgramPath()))
        return;
    const std::string profile = ProfileName(state.profile);
    Say("Windows' firewall lets no connection to port " + std::to_string(port) +
        " in on this network, which Windows calls " + profile +
        ": the phone would wait and time out. Run this once in a command prompt opened as "
        "administrator:");
    std::fprintf(stdout, "%s\n", FirewallRuleLine(port, profile).c_str());
    if (state.profile == kProfilePublic) {
        Say("(or, on your own home network, make it Private in Windows' network settings and "
            "give profile=private: a Public network is one Windows trusts least)");
    }
}

// Answers held back for a while without holding a worker: a client slowed after its failed
// logins gets its 429 (and one turned away while the hashes run its 503) only after kSlowTryMs,
// so that a client trying as fast as it can makes one try a second on each connection rather
// than hundreds, each of which costs the HTTP service. At most kHeldAnswers wait; past that an
// answer goes at once.
class HeldAnswers {
public:
    explicit HeldAnswers(HttpService& service) : m_service(service), m_thread([this] { Run(); }) {}
    ~HeldAnswers() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    HeldAnswers(const HeldAnswers&) = delete;
    HeldAnswers& operator=(const HeldAnswers&) = delete;

    // Sends `answer` to request `id` after kSlowTryMs; false (nothing taken) when too many wait.
    bool Hold(unsigned long long id, const GatewayAnswer& answer) {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_stop || m_held.size() >= kHeldAnswers)
            return false;
        m_held.push_back(
            {std::chrono::steady_clock::now() + std::chrono::milliseconds(kSlowTryMs), id, answer});
        m_wake.notify_one();
        return true;
    }

private:
    static constexpr std::size_t kHeldAnswers = 1024;
    struct Held {
        std::chrono::steady_clock::time_point due;
        unsigned long long id;
        GatewayAnswer answer;
    };

    void Run() {
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            if (m_held.empty()) {
                if (m_stop)
                    return;
                m_wake.wait(hold);
                continue;
            }
            // Held in the order they came, each for the same time: the first is due first.
            if (!m_stop && std::chrono::steady_clock::now() < m_held.front().due) {
                m_wake.wait_until(hold, m_held.front().due);
                continue;
            }
            Held due = std::move(m_held.front());
            m_held.pop_front();
            hold.unlock();
            m_service.Send(due.id, due.answer, false);
            hold.lock();
        }
    }

    HttpService& m_service;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Held> m_held;
    bool m_stop = false;
    std::thread m_thread;
};

void Work(HttpService& service, HeldAnswers& held, const GatewaySite& site,
          GatewayBackend& backend) {
    for (;;) {
        GatewayRequest request;
        unsigned long long id = 0;
        if (!service.Receive(request, id))
            return;
        const GatewayAnswer answer = AnswerRequest(site, request, backend);
        if ((answer.status == 429 || answer.status == 503) && held.Hold(id, answer))
            continue;
        // A body left unread is the HTTP service's to drain, so the connection can go on.
        service.Send(id, answer, false);
    }
}

}  // namespace

int GatewayMain(const std::vector<std::string>& args) {
    PrepareConsole();
    GatewayOptions options;
    std::string error;
    const bool parsed = ParseGatewayOptions(args, options, error);
    // Started at logon: no console window stays, and every line goes to the log.
    std::string state;
    if (parsed && options.logon) {
        state = LocalStateFolder();
        if (!state.empty())
            DetachToLog(JoinPath(state, kLogFileName));
    }
    if (!parsed) {
        Refuse(error);
        std::fputs(GatewayUsage(), stderr);
        return 2;
    }
    if (options.help) {
        std::fputs(GatewayUsage(), stdout);
        return 0;
    }
    if (options.findPlayer)
        return FindPlayer();
    if (options.stop)
        return StopLogonServer(true) ? 0 : 1;
    if (options.uninstall) {
        if (!StopLogonServer(false))
            return 1;
        bool existed = false;
        if (!RemoveRunAtLogon(kRunValueName, existed))
            return Refuse(std::string("the start at logon cannot be removed from ") + kRunKeyText);
        Say(existed ? std::string("removed the start at logon (") + kRunKeyText + ", value " +
                          kRunValueName + ")"
                    : std::string("there was no start at logon to remove"));
        return 0;
    }

    const std::string programFolder = FolderOf(ProgramPath());
    const std::string folder =
        options.dir.empty() ? programFolder : AbsoluteFolderPath(options.dir);
    if (folder.empty())
        return Refuse("the folder " + options.dir + " does not exist");
    const std::string program = JoinPath(folder, "tunlet.exe");
    if (!FileExists(program))
        return Refuse("there is no tunlet.exe in " + folder + ": put tunlet-serve.exe beside it");
    WriteFirstSettings(folder, options.lan);

    std::string address = options.address;
    if (options.lan && !BestRouteSourceAddress(address)) {
        return Refuse(
            "this computer has no route to the internet, so no address on the home network is "
            "known; give it with --listen ADDRESS:PORT");
    }
    const bool loopback = IsLoopbackAddress(address);
    if (!loopback && !IsMachineAddress(address))
        return Refuse(address + " is not an address of this computer");

    GatewaySite site;
    site.port = options.port;
    site.serverName = address;
    site.passwordRequired = !loopback && !options.noAuth;
    PasswordRecord password;
    if (site.passwordRequired &&
        !LoadOrMakePassword(JoinPath(programFolder, kPasswordFileName), password)) {
        return 1;
    }

    const std::string port = std::to_string(options.port);
    std::vector<std::string> urls;
    site.hostNames.push_back(address);
    if (loopback) {
        urls.push_back("http://" + address + ":" + port + "/");
        if (address == "127.0.0.1") {
            urls.push_back("http://localhost:" + port + "/");
            site.hostNames.push_back("localhost");
        }
    } else {
        // Every name and address of the port comes here, and the Host check keeps to ours.
        urls.push_back("http://+:" + port + "/");
        const std::string computer = ComputerName();
        if (!computer.empty())
            site.hostNames.push_back(computer);
        // The desk's own browser too, with the same password.
        site.hostNames.push_back("127.0.0.1");
        site.hostNames.push_back("localhost");
    }

    HttpService service;
    std::string refusedUrl;
    std::string detail;
    switch (service.Open(urls, refusedUrl, detail)) {
        case HttpService::kOpened:
            break;
        case HttpService::kInUse: {
            const unsigned long running = LogonServer();
            if (running != 0) {
                return Refuse("port " + port + " is in use by tunlet-serve itself (process " +
                              std::to_string(running) +
                              ", started at logon): tunlet-serve --stop ends it");
            }
            return Refuse("port " + port +
                          " is in use by another program; give another with --listen");
        }
        case HttpService::kAccessDenied:
            Refuse("Windows lets this user not take " + refusedUrl +
                   ". Run these two lines once in a command prompt opened as administrator, "
                   "then start tunlet-serve again:");
            for (const std::string& line :
                 AdministratorLines(refusedUrl, UserLogonName(), options.port)) {
                std::fprintf(stderr, "%s\n", line.c_str());
            }
            return 1;
        case HttpService::kFailed:
            return Refuse("the system's HTTP service refused " + refusedUrl + ": " + detail);
    }

    if (options.logon && !state.empty())
        NoteThisProcess(JoinPath(state, kNoteFileName));
    // Off the loopback, the home network must get through the firewall too.
    if (!loopback)
        CheckFirewall(options.port);

    if (options.install) {
        std::string command;
        if (!SetRunAtLogon(kRunValueName, ProgramPath(), RunAtLogonArguments(options, folder),
                           command)) {
            return Refuse(std::string("the start at logon cannot be written to ") + kRunKeyText);
        }
        Say("starts at every logon of " + UserName() + ": " + kRunKeyText + ", value " +
            kRunValueName + " = " + command);
        Say(std::string("started so, it shows no window and writes its lines to ") +
            (LocalStateFolder().empty() ? std::string("%LOCALAPPDATA%\\tunlet")
                                        : LocalStateFolder()) +
            "\\" + kLogFileName + "; tunlet-serve --stop ends it");
    }

    Say("serving " + folder + " on http://" + address + ":" + port + "/" +
        (site.passwordRequired ? " (user " + password.user + " and its password)" : ""));
    Backend backend(program, folder, options.cgiSeconds * 1000, password);
    HeldAnswers held(service);
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        workers.emplace_back(Work, std::ref(service), std::ref(held), std::cref(site),
                             std::ref(backend));
    }
    for (auto& worker : workers) worker.join();
    return Refuse("the system's HTTP service stopped");
}
