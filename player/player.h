// The narrow interface to the media player, an outside program.
//
// Windows: the player is found by the class name of its main window, closed with WM_CLOSE and
// started as a detached process. POSIX: the "class name" is the player's process name (a
// process of the same user whose executable base name or comm equals it, ASCII case ignored),
// closed with SIGTERM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Identifies a running player (a window on Windows, a process on POSIX); kNoPlayer for none.
using PlayerHandle = std::uintptr_t;
constexpr PlayerHandle kNoPlayer = 0;

// The running player of the working player class, or kNoPlayer.
PlayerHandle FindPlayer();

// Asks `player` to close and returns once it has handled the request or a bounded wait has
// passed. Returns non-zero when the request was handled, 0 otherwise.
int ClosePlayer(PlayerHandle player);

// Starts `playerPath` detached, not waited for, with `arguments` (arguments[0] is a copy of the
// player path as set), each reaching the player as exactly one argument. Nothing of this
// process's is inherited but its environment and current directory. Returns 0 when the player
// was started, -1 when the file was not found or could not be started.
int StartPlayer(const std::string& playerPath, const std::vector<std::string>& arguments);
