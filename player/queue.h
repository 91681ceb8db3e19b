// The running player's own list: what it holds, additions to it, removal, shuffle and repeat,
// and a jump within it, without restarting what plays.
//
// POSIX: mpv through its JSON IPC, on the socket tunlet gives it when it starts it
// (QueueStartOptions): a socket in $XDG_RUNTIME_DIR under a name of tunlet's, used only when
// it is this user's socket and the process at its other end is the running player of the
// class (none of it comes from a request). Without $XDG_RUNTIME_DIR, or for a player that
// tunlet did not start, nothing here is offered, but repeat and shuffle through MPRIS
// (LoopStatus, Shuffle) where the player offers them. Windows, the class "Winamp v1.x": its
// messages, IPC_ENQUEUEFILEW (an addition at the end; no play next, no removal) and its
// shuffle and repeat (250 to 253); its list is the file IPC_WRITEPLAYLIST (120) has it write,
// Winamp.m3u8 in the folder of the running player's program file, when that file holds as
// many entries as IPC_GETLISTLENGTH (124) tells (AskQueue), else it tells no list.
//
// Every call is bounded: all the calls of one process together wait at most
// kQueueBudgetMilliseconds on the player (Windows: within the transport's budget,
// player/transport.h), so a socket that is missing, refuses, answers slowly
// or answers garbage ends the call then, as "cannot".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "player/player.h"
#include "player/transport.h"

constexpr int kQueueBudgetMilliseconds = 500;

struct PlayerQueue {
    // What the running player can be asked here.
    bool canAdd = false;       // AddToQueue
    bool canPlayNext = false;  // AddToQueue with `next`
    bool canRemove = false;    // RemoveFromQueue
    bool hasList = false;      // the list below, and PlayQueueEntry on its entries
    // The list's entries are played as the recorded list's are, not by PlayQueueEntry: an
    // entry that passes the checks of a recorded one (app/play_list.h) by JumpPlayer on a list
    // of `count` entries (the class "Winamp v1.x"). Any other entry is shown, never played.
    bool jumpsAsRecorded = false;
    bool canShuffle = false;
    bool canRepeat = false;
    bool shuffle = false;
    bool repeat = false;
    // The player's list (code page 932 paths as the player holds them) and the index of the
    // entry it plays, -1 for none; empty unless hasList and the list was asked for.
    std::vector<std::string> paths;
    std::vector<std::string> titles;  // code page 932; empty where the player knows none
    long long current = -1;
    long long count = -1;  // the list's length, -1 when not told
    // The list was found to be the recorded one given to AskQueue; `paths` is left empty.
    bool sameAsRecorded = false;
};

// The option words that give the player at `playerPath` the control this file uses, placed
// after the player path and before the user's own options (which may override them): for mpv
// (the path's file name), "--input-ipc-server=" and the socket; nothing for any other player
// or without $XDG_RUNTIME_DIR, and nothing on Windows.
std::vector<std::string> QueueStartOptions(const std::string& playerPath);

// Fills `queue` for the running player of `playerClass`; with `withList` its list as well,
// unless `recorded` (the recorded list's lines, host paths) is given and the player's list has
// its length and agrees with it in its first, last and current entry and a sample between
// (then sameAsRecorded, and a long list is not sent whole; Winamp's file, read whole anyway,
// must agree in every entry). 0, or -1 (and `queue` as constructed) when no player runs that
// offers any of it. Winamp's list file is read within kMaxOwnListBytes and kMaxOwnListLines
// (player/transport_win32.cpp), UTF-8 throughout, as a regular file inside the program's
// folder (a link out of it is not followed), written when asked (not one it left before); any
// other file leaves hasList false.
int AskQueue(const std::string& playerClass, PlayerQueue& queue, bool withList,
             const std::vector<std::string_view>* recorded = nullptr);

// What the remote screen asks: what `player` (found by FindPlayer for `playerClass`) plays, as
// AskNowPlaying gives it (its result in `control`), and its queue with the list, as AskQueue
// gives it (its result in `queues`); POSIX asks MPRIS for both over one connection.
void AskNowPlayingAndQueue(PlayerHandle player, const std::string& playerClass, NowPlaying& playing,
                           bool& control, PlayerQueue& queue, bool& queues,
                           const std::vector<std::string_view>* recorded);

// As AskQueue without the list, for a question of additions alone (the play form's buttons):
// POSIX asks mpv's socket alone, not MPRIS, which offers none.
int AskAdditions(const std::string& playerClass, PlayerQueue& queue);

// Appends `paths` (code page 932 full paths) to the player's list, or, with `next`, puts them
// right after the entry it plays now (at the end when it plays none), in their order. What
// plays goes on. 0, or -1 when the player cannot (nothing is added then, as far as the player
// tells; a player that fails half-way may hold part of them). On success `countBefore`, when
// given, receives the list's length before and `placedAt` the index of the first added entry
// (each -1 when the player does not tell).
int AddToQueue(const std::string& playerClass, const std::vector<std::string>& paths, bool next,
               long long* countBefore = nullptr, long long* placedAt = nullptr);

// Removes entry `index` (0-based) of the player's list. -1 when it cannot or there is no
// such entry.
int RemoveFromQueue(const std::string& playerClass, long long index);

// Plays entry `index` of the player's list, in the same player process. -1 when it cannot or
// there is no such entry.
int PlayQueueEntry(const std::string& playerClass, long long index);

// Turns shuffle (a new random order of the list; off: the order it had) or repeat of the
// whole list on or off. -1 when the player cannot.
int SetShuffle(const std::string& playerClass, bool on);
int SetRepeat(const std::string& playerClass, bool on);
