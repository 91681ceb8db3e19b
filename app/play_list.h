// The list being played: every play records the list it started in tunlet.m3u8 (UTF-8,
// "#EXTM3U", one absolute path a line); the remote screen shows it, marks the entry that plays
// now, and plays from any of its entries.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "player/transport.h"

// A recorded list larger than this (it can only have been written by hand) is no list.
constexpr std::size_t kMaxPlayListBytes = 64 * 1024 * 1024;

struct PlayListEntry {
    // Code page 932: a playable entry's file name; any other line as it stands, a byte that is
    // no UTF-8 or a character the code page lacks shown as "?".
    std::string shown;
    // The code page 932 full path to play, or empty when the line may not be played: it is no
    // UTF-8, names a character the code page lacks, is not absolute, is too long for the
    // platform, or lies outside the rootFolder.
    std::string path;
    // The line as it stands in the file (UTF-8, if it is), without its line end.
    std::string line;
};

// Where the last component of the full path `path` starts: after its last separator (on
// Windows also a drive's colon; walked by characters, so a trail byte 0x5C is none), 0 when it
// has none.
std::size_t FileNameStart(const std::string& path);

// The file's text for `paths` (code page 932 full paths, in the order the player gets them).
std::string PlayListText(const std::vector<std::string>& paths);

// Replaces tunlet.m3u8 with the list `paths`, whole (the settings' atomic replace). 0, or -1
// when it could not be written (the old list is then left as it was).
int RecordPlayList(const std::vector<std::string>& paths);

// Reads tunlet.m3u8 into `entries`, one for each line that is neither empty nor a "#" line, in
// the file's order; a CR before a line's LF is not part of it. False (and no entries) when
// there is no such file, it is no regular file, or it passes kMaxPlayListBytes.
bool ReadPlayList(std::vector<PlayListEntry>& entries);

// The file of a "file://" address (empty or "localhost" host), its %XX escapes decoded, in the
// host's encoding; empty for any other address.
std::string FileOfUrl(const std::string& url);

// The entry of `entries` that plays now, or -1. POSIX: the first playable entry whose line
// equals the file of the player's address (FileOfUrl of `playing.url`). Windows: the player's
// list position, when its list is exactly as long as `entries`.
long long PlayingEntry(const std::vector<PlayListEntry>& entries, const NowPlaying& playing);
