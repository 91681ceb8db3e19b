// Remote control of the running player: pause, skip, volume, and what it plays.
//
// POSIX: MPRIS 2 on the session bus (DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus). The
// player's service is the "org.mpris.MediaPlayer2." name whose connection belongs to the process
// `player`; failing that, "org.mpris.MediaPlayer2.<class>" or "org.mpris.MediaPlayer2.<class>.*"
// (ASCII letters in any case). The bus client (libsystemd's sd-bus) is loaded only when it is
// first needed, so a request that finds no player never loads it. Windows: messages to the
// window `player`; the class "Winamp v1.x" gets its own documented messages, any other class
// the system's media-key message WM_APPCOMMAND.
//
// Every call is bounded: all the calls of one process together spend at most
// kTransportBudgetMilliseconds waiting on the bus or on the player's window, so a missing bus, a
// bus that never answers, a player without the interface and a player that never replies all end
// the call at the latest then, as "no control".
#pragma once

#include <string>

#include "player/player.h"

constexpr int kTransportBudgetMilliseconds = 500;

enum class TransportCommand { kPlayPause, kNext, kPrevious, kVolumeUp, kVolumeDown };

// What the player says it plays. Texts are code page 932 (a character the code page lacks is
// "?"); a number that the player did not tell is -1.
struct NowPlaying {
    enum class State { kUnknown, kPlaying, kPaused, kStopped };
    State state = State::kUnknown;
    std::string artists;  // joined by ", "; empty when unknown
    std::string title;    // the title, else the file name of the track's address; may be empty
    long long positionMilliseconds = -1;
    long long lengthMilliseconds = -1;
    int volumePercent = -1;  // 0 to 100 (MPRIS allows more; shown as told)
    // Whether the player takes SeekPlayer: POSIX MPRIS CanSeek; Windows the class "Winamp v1.x".
    bool canSeek = false;
    // What plays is named in one of two ways, and each transport fills the one its player
    // tells (the other stays empty or -1); a caller takes whichever is told (app/play_list.h):
    // - by its address and its picture's (a player on the bus: MPRIS xesam:url and
    //   mpris:artUrl), as told, in the host's encoding; empty when not told or not text;
    std::string url;
    std::string artUrl;
    // - by its 0-based place in the player's own list and that list's length (a player that
    //   numbers its list: the class "Winamp v1.x", IPC_GETLISTPOS and IPC_GETLISTLENGTH); -1
    //   when not told.
    long long listLength = -1;
    long long listPosition = -1;
};

// Sends `command` to the running player of `playerClass`, as FindPlayer would find it. On
// POSIX the bus is asked first: when the class's own MPRIS name belongs to a player of the
// class, that one takes the command without a look at every process (and with no bus, no
// process is looked at). The volume moves by a tenth of the whole and stops at none and at the
// whole. Returns 0 when the player took the command, -1 when none runs or it offers no control
// (no bus, no interface, no answer in time).
int SendTransportCommand(const std::string& playerClass, TransportCommand command);

// Moves the running player of `playerClass` (found as SendTransportCommand finds it) by
// `seconds` within the track, backwards when negative. POSIX: MPRIS Seek (microseconds; the
// player stops at the track's start). Windows, the class "Winamp v1.x": its position
// (IPC_GETOUTPUTTIME) plus `seconds`, at least 0, through IPC_JUMPTOTIME; any other class
// cannot seek. Returns 0 when the player took it, -1 otherwise.
int SeekPlayer(const std::string& playerClass, long long seconds);

// Makes the running player of `playerClass` play entry `index` (0-based) of its own list, but
// only when that list holds exactly `listLength` entries, so that its entries are those of the
// list the program recorded. POSIX: the MPRIS TrackList's Tracks (its count, not HasTrackList,
// which some players get wrong) and GoTo with the id read from it. Windows, the class
// "Winamp v1.x": IPC_GETLISTLENGTH, then IPC_SETPLAYLISTPOS and its play command (40045).
// Returns 0 when the player jumped; -1 when there is no such player, its list differs or it
// offers no list, and the caller has to start it anew.
int JumpPlayer(const std::string& playerClass, long long index, long long listLength);

// How AwaitControllable ended.
enum class StartWait {
    kControllable,  // the player can be controlled now
    kEnded,         // the started process ended (it may have handed its files to another)
    kTimedOut,      // it runs, but could not be controlled within the wait
    kNoControl,     // nothing could control it (POSIX: no bus client or no bus): not waited for
};
// The longest AwaitControllable waits.
constexpr int kStartWaitMilliseconds = 1500;

// Waits until the player just started as the process `started` (StartPlayer's id), of
// `playerClass`, can be controlled, at most kStartWaitMilliseconds, looking every 10 ms. POSIX:
// until an MPRIS service belongs to that process (or, failing that, one is named for the
// class) or the process has ended. Windows: until a window of the class exists or the process
// has ended. This wait has a bound of its own: it extends the process's transport budget to
// its end, so the calls after it are bounded as before from there.
StartWait AwaitControllable(unsigned long started, const std::string& playerClass);

// Whether the running `player` (found by FindPlayer for `playerClass`) offers control: POSIX an
// MPRIS service belongs to it, within the budget; Windows always, since its window takes
// messages. False for kNoPlayer.
bool OffersControl(PlayerHandle player, const std::string& playerClass);

// Asks `player` (found by FindPlayer for `playerClass`) what it plays. Returns 0 and fills
// `playing` when the player offers control, -1 (and `playing` as constructed) otherwise.
int AskNowPlaying(PlayerHandle player, const std::string& playerClass, NowPlaying& playing);

// As AskNowPlaying for the running player of `playerClass`, found as SendTransportCommand
// finds it (on POSIX without a look at every process when the class's own MPRIS name is a
// player of the class). Returns 0 and fills `playing`, or -1 when none runs or it offers no
// control.
int AskNowPlayingOfClass(const std::string& playerClass, NowPlaying& playing);
