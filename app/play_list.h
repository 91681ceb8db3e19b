// The list being played: every play records the list it started in tunlet.m3u8 (UTF-8,
// "#EXTM3U", one absolute path a line); the remote screen shows it, marks the entry that plays
// now, and plays from any of its entries.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "player/mpris_reply.h"
#include "player/transport.h"

// A recorded list larger than this (it can only have been written by hand) is no list.
constexpr std::size_t kMaxPlayListBytes = 64 * 1024 * 1024;

// The recorded list as read back: the file's text, held once, and where each entry lies in it.
// An entry is a line that is neither empty nor a "#" line (a CR before its LF is not part of
// it). An entry may be played only when it is UTF-8 whose every character the code page holds,
// an absolute path that fits the platform, inside the rootFolder, and a regular file when the
// list is read (links followed), as a play requires; any other line is shown as it stands and
// never played.
class PlayList {
public:
    // Reads tunlet.m3u8. False (and no entries) when there is no such file, it is no regular
    // file, or it passes kMaxPlayListBytes.
    bool Read();

    std::size_t Size() const { return m_entries.size(); }
    // The entry's line as it stands in the file (UTF-8, if it is).
    std::string_view Line(std::size_t i) const;
    bool Playable(std::size_t i) const { return m_entries[i].playable; }
    // The code page 932 full path of a playable entry; empty for any other.
    std::string Path(std::size_t i) const;
    // Appends, HTML-escaped, what the screen shows of the entry: a playable entry's file name,
    // any other line as it stands in code page 932 ("?" for a byte that is no UTF-8 or a
    // character the code page lacks).
    void AppendShown(std::string& out, std::size_t i) const;

private:
    struct Entry {
        std::size_t start;  // in m_text, where the line begins; it ends at a NUL
        std::size_t length;
        std::size_t nameStart;  // a playable ASCII line's file name, from the line's start
        bool playable;
        bool ascii;
    };
    std::string m_text;  // the file, each line end turned into a NUL
    std::vector<Entry> m_entries;
};

// Whether the code page 932 path `path` of an entry may be played as an entry of the recorded
// list may (PlayList above, once its line is UTF-8 that converts exactly): an absolute path
// that fits the platform, inside the rootFolder, a regular file now (links followed).
bool MayPlayPath(const std::string& path);

// The file's text for `paths` (code page 932 full paths, in the order the player gets them).
// Whether `text` holds a line end for some reader of a playlist: CR, LF, or one of U+0085,
// U+2028 and U+2029, which some players take for one. A name holding one cannot be a line of
// its own.
bool HoldsLineEnd(const std::string& text);

std::string PlayListText(const std::vector<std::string>& paths);

// Replaces tunlet.m3u8 with the list `paths`, whole (the settings' atomic replace). 0, or -1
// when it could not be written (the old list is then left as it was).
int RecordPlayList(const std::vector<std::string>& paths);

// Edits tunlet.m3u8 as the player's list was edited (a new list when there is none): from
// entry `at` on (at the end when there are fewer), `removed` entries go and `paths` (code page
// 932 full paths) come in their place; every other line is kept as it is. 0, or -1 when it
// could not be written or would pass kMaxPlayListBytes (the old list is then left as it was).
int EditPlayList(std::size_t at, std::size_t removed, const std::vector<std::string>& paths);


// The entry of `list` that plays now, or -1: the player's place in its own list, when it tells
// one and its list is exactly as long as `list`; else the first playable entry whose line
// equals the file of the player's address (FileOfUrl of `playing.url`).
long long PlayingEntry(const PlayList& list, const NowPlaying& playing);
