// The meaning of MPRIS replies: what the player's properties and its track list say, read from
// a D-Bus message through the few calls a message reader offers. Pure logic, apart from the
// bus: the transport hands it the bus client's reader (player/transport_posix.cpp); the unit
// tests hand it replies built as values (player/mpris_reply_test.cpp).
#pragma once

#include <string>
#include <vector>

#include "player/transport.h"

// Reads one D-Bus message in order, with the calls and results of sd-bus's message reader
// (sd_bus_message_peek_type, _enter_container, _exit_container, _read_basic, _skip): a
// negative result for a malformed message or a type that is not there, 0 at the end of the
// container being read, positive for done. Texts that a read hands out live as long as the
// message.
class MessageReader {
public:
    virtual ~MessageReader() = default;
    // The type of the next value ('s', 'v', 'a', 'e', ...) and, for a container, the signature
    // of what it holds ("a{sv}" for a variant holding a dictionary, "{sv}" for an array of
    // dictionary entries, "sv" for an entry); `contents` is null for a basic type.
    virtual int PeekType(char* type, const char** contents) = 0;
    virtual int EnterContainer(char type, const char* contents) = 0;
    virtual int ExitContainer() = 0;
    // `value` points to a const char* for 's' and 'o', an int for 'b', a double for 'd', and
    // the integer of the type's width for 'x', 't', 'i' and 'u'.
    virtual int ReadBasic(char type, void* value) = 0;
    // Skips one complete value of the signature `types`.
    virtual int Skip(const char* types) = 0;
};

// Reads the player's properties (the a{sv} dictionary of Properties.GetAll on
// org.mpris.MediaPlayer2.Player, at the read position) into `playing`: PlaybackStatus,
// Position, Volume, CanSeek and the Metadata's xesam:title, xesam:artist (joined by ", "),
// xesam:url, mpris:artUrl and mpris:length. A property of an unexpected type is skipped as
// unknown; a title left empty is the file name of xesam:url (FileNameOfUrl). Texts become code
// page 932; the addresses stay UTF-8. Returns false when the message is malformed; `playing`
// may then hold part of it.
bool ReadPlayerProperties(MessageReader& reply, NowPlaying& playing);

// Reads the track list's Tracks (a variant of an array of object paths, or of strings as some
// players send them, at the read position): their count into `count` and the id of track
// `index` (0-based) into `id` (left empty when there is no such track). Returns false when the
// value is no such array or the message is malformed.
bool ReadTrackIds(MessageReader& reply, long long index, long long& count, std::string& id);

// One track of the player's TrackList, as its metadata tells it (UTF-8, as told).
struct TrackMetadata {
    std::string id;  // mpris:trackid
    std::string url;
    std::string title;
};

// Reads the answer of TrackList.GetTracksMetadata (aa{sv}, at the read position): one entry a
// track, in the list's order. False when the message is malformed.
bool ReadTracksMetadata(MessageReader& reply, std::vector<TrackMetadata>& tracks);

// Reads the track id (mpris:trackid, an object path or a string) of the Metadata property (a
// variant of a{sv}, at the read position, as Properties.Get answers it) into `id`; empty when
// it has none. False when the message is malformed.
bool ReadCurrentTrackId(MessageReader& reply, std::string& id);

// Reads every id of the track list's Tracks (as ReadTrackIds reads them) into `ids`.
bool ReadTrackIdList(MessageReader& reply, std::vector<std::string>& ids);

// The file of a "file://" address (empty or "localhost" host), its %XX escapes decoded, in the
// host's encoding; empty for any other address.
std::string FileOfUrl(const std::string& url);


// The last path segment of a URL (before any "?" or "#"), its %XX escapes decoded; other
// bytes, a "%" without two hexadecimal digits among them, stay as they are.
std::string FileNameOfUrl(const std::string& url);
