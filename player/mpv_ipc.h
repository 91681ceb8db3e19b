// mpv's JSON IPC, as pure functions: the command lines tunlet sends and the meaning of the
// lines mpv answers. One command is one line, `{"command":[...],"request_id":N}`; mpv answers
// each with a line holding the same request_id and "error" ("success" when it did it), and
// between them may send event lines of its own, which a reader passes over. The transport
// (player/queue_posix.cpp) sends and reads them; the unit tests hand it lines as text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "player/json.h"

// A reply line longer than this is no reply of ours (the playlist of 10,000 long paths fits).
constexpr std::size_t kMostMpvLineBytes = 16 * 1024 * 1024;

// One word of a command: a JSON string or a whole number, already written as JSON.
std::string MpvWord(const std::string& text);
std::string MpvWord(long long number);

// The line (its "\n" included) that sends the command `words` (each of MpvWord) as
// `requestId`.
std::string MpvCommandLine(const std::vector<std::string>& words, long long requestId);

// What a line from mpv says of the request `requestId`.
enum class MpvReply {
    kOther,    // an event, or the answer to another request: read on
    kSuccess,  // done; `data` holds the answer's "data" (null when it has none)
    kRefused,  // answered with an error
    kGarbage,  // no JSON object at all
};
MpvReply ReadMpvReply(const std::string& line, long long requestId, JsonValue& data);

// One entry of mpv's "playlist" property, as mpv tells it (UTF-8, or the host's bytes).
struct MpvEntry {
    std::string filename;
    std::string title;  // empty when mpv knows none
};

// Reads the data of the "playlist" property: an array of objects with a string "filename",
// an optional string "title" and "current": true on the entry being played. `current` is its
// index, -1 when none says so. False (and nothing filled) for any other shape.
bool ReadMpvPlaylist(const JsonValue& data, std::vector<MpvEntry>& entries, long long& current);

// Whether a property's data says "on": true, or a text other than "no" (the loop properties
// answer "inf" or a count when on), or a number above 0.
bool MpvFlagIsOn(const JsonValue& data);
