// The player on POSIX: the rule of which process is the player, how it is asked to close, and
// how it is started. The process table and the detached start are the platform's services
// (os/process_table.h, os/process_start.h).
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "os/ascii.h"
#include "os/codepage.h"
#include "os/full_path.h"
#include "os/process_start.h"
#include "os/process_table.h"
#include "os/request_variables.h"
#include "player/player.h"

extern char** environ;

namespace {

// Whether the file name (the part after the last "/") of `path` is `name`.
bool BaseNameIs(std::string_view path, const std::string& name) {
    const std::size_t slash = path.rfind('/');
    return EqualFoldingAscii(slash == std::string_view::npos ? path : path.substr(slash + 1), name);
}

// Whether `process` runs under the name `name` (UTF-8). The processes that cannot count are
// told apart at the lowest cost first: a process without a program (a kernel thread, a zombie,
// one that has just ended) by its missing executable, one of another user by the owner of its
// entry in the table.
bool RunsUnderName(ProcessRecord& process, const std::string& name, long user) {
    // Root may inspect nearly every process and owns most of them; any other user owns few, and
    // one look at the entry's owner is the cheapest call there is.
    if (user != 0 && !process.EntryOwnedBy(user))
        return false;
    // The executable's own file name: a program started from a link or a copy counts by that.
    std::string_view text;
    switch (process.ReadExecutable(text)) {
        case ProcessRecord::Executable::kRead:
            if (BaseNameIs(text, name))
                return true;
            break;
        case ProcessRecord::Executable::kNone:
            return false;
        case ProcessRecord::Executable::kDenied:
            // Not ours to inspect: a process of another user (or one that made itself
            // undumpable, whose entry then belongs to root).
            if (user == 0 && !process.EntryOwnedBy(user))
                return false;
            break;
        case ProcessRecord::Executable::kUnreadable:
            break;
    }
    // The name the process was started under (a script's own name, where the executable is its
    // interpreter).
    if (!process.ReadName(text))
        return false;
    if (text.size() < ProcessRecord::kNameBytes)
        return EqualFoldingAscii(text, name);
    // A name of the full 15 bytes may be the cut head of a longer name, so equal heads prove
    // nothing by themselves. Such a process counts only when one of its first command-line
    // words (argv[0], or the script path an interpreter got as its first or second argument)
    // has the whole name as its file name.
    if (name.size() < ProcessRecord::kNameBytes ||
        !EqualFoldingAscii(text.substr(0, ProcessRecord::kNameBytes),
                           std::string_view(name).substr(0, ProcessRecord::kNameBytes)))
        return false;
    if (!process.ReadCommandLine(text))
        return false;
    std::size_t start = 0;
    for (int word = 0; word < 3 && start < text.size(); ++word) {
        std::size_t end = text.find('\0', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (BaseNameIs(text.substr(start, end - start), name))
            return true;
        start = end + 1;
    }
    return false;
}

// Whether `process` is a player by the name `name`: it runs under that name and is a live
// process of `user`. The name first: it rules out nearly every process at the lowest cost.
bool IsPlayerProcess(ProcessRecord& process, const std::string& name, long user) {
    return RunsUnderName(process, name, user) && process.IsLiveOf(user);
}

// How long a closed player has to end.
const int kCloseWaitMilliseconds = 3000;

}  // namespace

PlayerHandle FindPlayer(const std::string& playerClass) {
    const std::string name = HostFromText(playerClass);
    if (name.empty())
        return kNoPlayer;
    const long user = CurrentUser();
    return static_cast<PlayerHandle>(
        FindProcess([&](ProcessRecord& process) { return IsPlayerProcess(process, name, user); }));
}

bool IsPlayerOf(PlayerHandle player, const std::string& playerClass) {
    if (player == kNoPlayer || player > static_cast<PlayerHandle>(INT_MAX))
        return false;
    const std::string name = HostFromText(playerClass);
    if (name.empty())
        return false;
    const long user = CurrentUser();
    // IsLiveOf rules out the kernel's threads by their flag.
    return VisitProcess(static_cast<long>(player), [&](ProcessRecord& process) {
        return IsPlayerProcess(process, name, user);
    });
}

int ClosePlayer(PlayerHandle player) {
    if (player == kNoPlayer || player > static_cast<PlayerHandle>(INT_MAX))
        return 0;
    // SIGTERM: the request to end that every player handles by closing itself cleanly.
    return SignalAndAwaitEnd(static_cast<long>(player), SIGTERM, kCloseWaitMilliseconds) == 0 ? 1
                                                                                              : 0;
}

int StartPlayer(const std::string& playerPath, const std::vector<std::string>& arguments,
                int* error, unsigned long* started, std::vector<std::string>* searched) {
    if (searched)
        searched->clear();
    int failure = 0;
    std::string located;
    if (LocateProgram(HostFromText(playerPath), located) != 0) {
        failure = ENOENT;
    } else {
        std::vector<std::string> hostArguments;
        for (const std::string& argument : arguments)
            hostArguments.push_back(HostFromText(argument));
        if (hostArguments.empty())
            hostArguments.push_back(HostFromText(playerPath));
        // The session's environment without the request's variables
        // (os/request_variables.h).
        std::vector<char*> envp;
        for (char** entry = environ; *entry; ++entry) {
            const char* equals = std::strchr(*entry, '=');
            const std::size_t nameLength =
                equals ? static_cast<std::size_t>(equals - *entry) : std::strlen(*entry);
            if (!IsRequestVariable(std::string_view(*entry, nameLength)))
                envp.push_back(*entry);
        }
        envp.push_back(nullptr);
        long id = 0;
        if (StartDetached(located, hostArguments, envp.data(), failure, &id) == 0) {
            if (started)
                *started = static_cast<unsigned long>(id);
            return 0;
        }
    }
    if (error)
        *error = failure;
    return -1;
}

int StartOnlyPlayer(const std::string& playerClass, const std::string& playerPath,
                    const std::vector<std::string>& arguments, int* error, unsigned long* started,
                    std::vector<std::string>* searched) {
    if (searched)
        searched->clear();
    // Bounded: each round ends one player or gives up, and players that start themselves anew
    // as fast as they are closed cannot hold the request.
    const int kMostPlayers = 16;
    for (int round = 0;; ++round) {
        const PlayerHandle running = FindPlayer(playerClass);
        if (running == kNoPlayer)
            break;
        if (round == kMostPlayers || ClosePlayer(running) == 0) {
            if (error)
                *error = EBUSY;
            return -1;
        }
    }
    return StartPlayer(playerPath, arguments, error, started, searched);
}

bool IsMpvProgram(const std::string& playerPath) {
    std::string located;
    if (LocateProgram(HostFromText(playerPath), located) != 0)
        return false;
    std::string resolved;
    return ResolveHostPath(located, resolved) && BaseNameIs(resolved, "mpv");
}
