// The cover of what plays: the picture tunlet.exe?art sends and the remote screen shows.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/play_list.h"
#include "player/transport.h"

// The largest picture that is sent.
constexpr std::size_t kMaxCoverBytes = 8 * 1024 * 1024;

struct Cover {
    std::string path;       // code page 932
    const char* type = "";  // its Content-Type
    std::string key;        // letters and digits; changes with the file's version
    std::string contents;   // as much of the file as was asked for
};

// The file that plays now (code page 932 full path), or empty: the file of the player's address
// (a file:// URL) when it tells one, else the entry of the recorded list `list` at the player's
// place in its own list (PlayingEntry).
std::string PlayingFile(const NowPlaying& playing, const PlayList& list);

// The picture of what plays: the player's picture address when it is a file:// URL of a file
// that passes the checks, else the first that passes of "cover", "folder", "front", "album"
// (ASCII letters in any case), each with ".jpg", ".jpeg", ".png" or ".webp", in the folder of
// `playingFile`. A file passes when it is a regular file (a FIFO never waits), at most
// kMaxCoverBytes, inside the rootFolder when one is set (judged on the file opened, links
// resolved: ReadRegularFileBeneath), and its first bytes
// are those of a JPEG, PNG, WebP or GIF picture, which give its type. Nothing else is ever
// read: an address of any other kind is not fetched. With `whole`, the whole file is read into
// `cover.contents`, else only its first bytes. False when no file passes.
bool FindCover(const NowPlaying& playing, const std::string& playingFile, bool whole, Cover& cover);

// Answers tunlet.exe?art: the picture with its Content-Type and length, or "Status: 404 Not
// Found" and one plain-text sentence in the response's language (the entry's). Nothing of the
// request names the file. Returns 0.
int SendCover();
