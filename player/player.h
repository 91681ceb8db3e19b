// The narrow interface to the media player, an outside program.
//
// Windows: the player is found by the class name of its main window, closed with WM_CLOSE and
// started as a detached process. POSIX: the "class name" is the player's process name (a live
// process, not this one, of the same real user whose executable's file name or whose comm, the
// name it was started under, equals it, ASCII case ignored), closed with SIGTERM and a wait of at
// most about 3 seconds for its end, and started in a session of its own with its standard
// streams on /dev/null. For a user other than root, a process counts as the user's only when its
// /proc directory is the user's as well (a set-user-ID program or a process that made itself
// undumpable is not found); a child of the kernel's thread starter never counts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Identifies a running player (a window on Windows, a process on POSIX); kNoPlayer for none.
using PlayerHandle = std::uintptr_t;
constexpr PlayerHandle kNoPlayer = 0;

// The running player of `playerClass` (code page 932 text; Windows: a window class, POSIX: a
// process name as described above), or kNoPlayer; kNoPlayer for an empty class.
PlayerHandle FindPlayer(const std::string& playerClass);

// Whether `player` is a running player of `playerClass` as FindPlayer counts one (POSIX: the
// process of that id; Windows: the window, by its class). FindPlayer may still find another
// one first. False for kNoPlayer.
bool IsPlayerOf(PlayerHandle player, const std::string& playerClass);

// Asks `player` to close and returns once it has handled the request or a bounded wait has
// passed. Returns non-zero when the request was handled (POSIX: the process has ended), 0
// otherwise (kNoPlayer, no such process, or still running after the wait). (The one result
// of os/ and player/ whose success is not 0, see os/result.h: its callers take the answer of
// the close request itself, non-zero for handled.)
int ClosePlayer(PlayerHandle player);

// Starts `playerPath` detached, not waited for, with `arguments` (arguments[0] is a copy of the
// player path as set), each reaching the player as exactly one argument. A bare name (no
// separator; on Windows no colon either) is looked for in the current directory, then in each
// directory of PATH. Windows: a last component without "." tries ".com", ".exe", ".bat", ".cmd"
// in this order, any path without "/" is also tried under each directory of PATH, and a ".bat"
// or ".cmd" player is refused when an argument after the first holds a character the command
// interpreter treats specially (os/command_line.h). Nothing of this process's is inherited
// but its current directory and its environment less the request's variables
// (os/request_variables.h). Flushes every stdio stream first. Returns 0 when
// the player was started, -1 when the file was not found, was refused or could not be started
// (on POSIX also when its exec failed). On failure `error`, when given, receives the cause
// (os/result.h): on POSIX an errno value (ENOENT when no file was found, else that of the step
// that failed, the exec's own among them: EACCES, ENOEXEC, ...); on Windows a system error code
// (ERROR_FILE_NOT_FOUND when no file was found, ERROR_BAD_ARGUMENTS for a refused batch file,
// else CreateProcessW's). On success `started`, when given, receives the started process's id
// (for AwaitControllable, player/transport.h); the process may have ended by then. Windows, a
// bare name (no folder, drive or separator) that neither the current directory nor PATH holds:
// then the App Paths entry of NAME.exe (the user's, then the machine's), then a folder one or
// two levels below Program Files and Program Files (x86) (at most a few thousand folders looked
// at). When no file was found, `searched`, when given, receives the places looked in, in order,
// for the reason shown to the user (code page 932: "the current folder", "PATH", registry keys,
// folders); otherwise it is left empty. POSIX leaves it empty.
int StartPlayer(const std::string& playerPath, const std::vector<std::string>& arguments,
                int* error = nullptr, unsigned long* started = nullptr,
                std::vector<std::string>* searched = nullptr);

// Starts `playerPath` as StartPlayer does, as the one player of `playerClass`. POSIX: each
// running player of the class is closed first, as ClosePlayer closes it, since a second
// process is a second player and two lists would play at once; when one is still running
// after its wait, nothing starts and -1 is returned (`error`: EBUSY). Windows: StartPlayer
// alone, since the player hands the files to its running instance, which replaces its list;
// a bare name is first looked for, after the current directory and PATH, as the executable of
// the running window of `playerClass` when that file is named NAME (or NAME.exe). `error` is
// not optional here: the program's every start comes this way, and the cause of a failed one
// is what the server's log and the page say (app/said.h).
int StartOnlyPlayer(const std::string& playerClass, const std::string& playerPath,
                    const std::vector<std::string>& arguments, int* error,
                    unsigned long* started = nullptr, std::vector<std::string>* searched = nullptr);

// Whether the player program `playerPath` (found as StartPlayer finds it) is mpv, which is told
// where in its list to begin by the option "--playlist-start=N" (0-based) and is given its
// control socket (player/queue.h): by the file name of the program, ASCII case ignored: POSIX
// "mpv", after every link is resolved (so a link of another name to it counts); Windows "mpv.exe"
// or "mpv.com", or "mpv" as set. False when no program is found.
bool IsMpvProgram(const std::string& playerPath);
