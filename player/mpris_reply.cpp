/*
 * Turns the D-Bus replies of an MPRIS player into plain structs and strings. The MessageReader is
 * a cursor over one message, so each helper must read or skip exactly one whole value and leave
 * every container it entered before the next is looked at. ReadDictEntries walks the a{sv}
 * dictionaries for the property, metadata and track readers, which pick the keys they know and
 * skip the rest. A value of an unexpected type under a known key is mostly skipped and leaves its
 * field unset, while false means that the message could not be read and the cursor is of no more
 * use. The two URL functions work on text alone.
 */
#include "player/mpris_reply.h"

#include <cstdint>
#include <cstring>

#include "os/ascii.h"
#include "os/codepage.h"
#include "player/volume.h"

namespace {

// Whether `value` is a number at all (no infinity, no NaN); written out here rather than taken
// from the math library, which the program would then load at every start.
bool IsFinite(double value) {
    // NaN is unequal to itself, and infinity minus infinity is NaN, which is not 0. This relies on
    // the compiler keeping IEEE rules; options that assume finite math would make it always true.
    return value == value && value - value == 0;
}

// Reads a variant holding one value of basic type `type` into `value`; any other variant is
// skipped. False when the message is malformed.
bool ReadVariant(MessageReader& m, char type, void* value, bool& read) {
    // Two answers: the result says whether the message can be read on, `read` whether `value` was
    // filled. `value` must point to what `type` stores: a const char* for 's', a double for 'd',
    // an int for 'b'.
    char kind = 0;
    const char* contents = nullptr;
    read = false;
    if (m.PeekType(&kind, &contents) <= 0 || kind != 'v')
        return false;
    if (contents && contents[0] == type && contents[1] == '\0') {
        if (m.EnterContainer('v', contents) <= 0 || m.ReadBasic(type, value) <= 0 ||
            m.ExitContainer() < 0)
            return false;
        read = true;
        return true;
    }
    return m.Skip("v") >= 0;
}

// A whole number of a variant that holds any integer type; skipped otherwise.
bool ReadIntegerVariant(MessageReader& m, long long& value) {
    char kind = 0;
    const char* contents = nullptr;
    if (m.PeekType(&kind, &contents) <= 0 || kind != 'v' || !contents)
        return false;
    const char type = contents[1] == '\0' ? contents[0] : '\0';
    union {
        std::int64_t x;
        std::uint64_t t;
        std::int32_t i;
        std::uint32_t u;
    } number;
    // strchr also finds the terminating NUL of "xtiu", so a `type` of '\0', which stands for a
    // longer signature, needs its own test.
    if (std::strchr("xtiu", type) == nullptr || type == '\0')
        return m.Skip("v") >= 0;
    if (m.EnterContainer('v', contents) <= 0 || m.ReadBasic(type, &number) <= 0 ||
        m.ExitContainer() < 0)
        return false;
    // ReadBasic filled only the member of this type's width, so the same one has to be read back.
    switch (type) {
        case 'x':
            value = number.x;
            break;
        case 't':
            // Clearing the top bit keeps the result from turning negative; values below 2^63 pass
            // unchanged.
            value = static_cast<long long>(number.t & 0x7fffffffffffffffULL);
            break;
        case 'i':
            value = number.i;
            break;
        default:
            value = number.u;
            break;
    }
    return true;
}

// Walks the entries of the a{sv} dictionary whose array the caller has just entered: reads each
// key and hands it to `onEntry`, which must read or skip the entry's variant and answer whether
// it could. Stops at the array's end (true) or at the first malformed entry or failed onEntry
// (false); the array itself is left for the caller to exit.
template <typename OnEntry>
bool ReadDictEntries(MessageReader& m, OnEntry onEntry) {
    for (;;) {
        // Above 0 an entry was entered, 0 is the end of the array, below 0 is an error.
        const int entered = m.EnterContainer('e', "sv");
        if (entered < 0)
            return false;
        if (entered == 0)
            return true;
        const char* key = nullptr;
        if (m.ReadBasic('s', &key) <= 0)
            return false;
        if (!onEntry(key) || m.ExitContainer() < 0)
            return false;
    }
}

// The track's metadata (a{sv} inside the variant at the read position). Texts stay UTF-8.
bool ReadMetadata(MessageReader& m, std::string& artists, std::string& title, std::string& url,
                  std::string& artUrl, long long& lengthMicroseconds) {
    char kind = 0;
    const char* contents = nullptr;
    if (m.PeekType(&kind, &contents) <= 0 || kind != 'v')
        return false;
    // Metadata of another type is passed over as a success, so the player's other properties are
    // still read.
    if (!contents || std::strcmp(contents, "a{sv}") != 0)
        return m.Skip("v") >= 0;
    if (m.EnterContainer('v', contents) <= 0 || m.EnterContainer('a', "{sv}") <= 0)
        return false;
    const bool entries = ReadDictEntries(m, [&](const char* key) {
        bool ok = true;
        bool read = false;
        const char* text = nullptr;
        if (std::strcmp(key, "xesam:title") == 0) {
            ok = ReadVariant(m, 's', &text, read);
            if (read)
                title = text;
        } else if (std::strcmp(key, "xesam:url") == 0) {
            ok = ReadVariant(m, 's', &text, read);
            if (read)
                url = text;
        } else if (std::strcmp(key, "mpris:artUrl") == 0) {
            ok = ReadVariant(m, 's', &text, read);
            if (read)
                artUrl = text;
        } else if (std::strcmp(key, "mpris:length") == 0) {
            ok = ReadIntegerVariant(m, lengthMicroseconds);
        } else if (std::strcmp(key, "xesam:artist") == 0) {
            // This overwrites the outer `kind` and `contents`, which is harmless because their
            // last use was entering the containers above.
            if (m.PeekType(&kind, &contents) <= 0)
                return false;
            if (contents && std::strcmp(contents, "as") == 0) {
                if (m.EnterContainer('v', "as") <= 0 || m.EnterContainer('a', "s") <= 0)
                    return false;
                // Several artists are joined: "A" and "B" become "A, B".
                while (m.ReadBasic('s', &text) > 0) {
                    if (!artists.empty())
                        artists += ", ";
                    artists += text;
                }
                // Innermost first: the array, then the variant around it. The two exits at the end
                // of the function undo its own two enters in the same way.
                ok = m.ExitContainer() >= 0 && m.ExitContainer() >= 0;
            } else {
                ok = m.Skip("v") >= 0;
            }
        } else {
            ok = m.Skip("v") >= 0;
        }
        return ok;
    });
    return entries && m.ExitContainer() >= 0 && m.ExitContainer() >= 0;
}

}  // namespace

std::string FileNameOfUrl(const std::string& url) {
    std::size_t end = url.find_first_of("?#");
    if (end == std::string::npos)
        end = url.size();
    std::size_t start = url.rfind('/', end == 0 ? 0 : end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    return DecodePercentEscapes(std::string_view(url).substr(start, end - start));
}

// On false `playing` may already have a new state or canSeek, since those are set during the walk;
// the other fields are written only after the whole dictionary was read. On true the reader is
// left inside the array, at its end.
bool ReadPlayerProperties(MessageReader& m, NowPlaying& playing) {
    std::string artists, title, url, artUrl;
    // -1 stands for "not sent", since 0 is a real position, length and volume.
    long long length = -1;
    long long position = -1;
    double volume = -1;
    if (m.EnterContainer('a', "{sv}") <= 0)
        return false;
    const bool entries = ReadDictEntries(m, [&](const char* key) {
        bool ok = true;
        bool read = false;
        if (std::strcmp(key, "PlaybackStatus") == 0) {
            const char* status = nullptr;
            ok = ReadVariant(m, 's', &status, read);
            if (read) {
                playing.state = std::strcmp(status, "Playing") == 0   ? NowPlaying::State::kPlaying
                                : std::strcmp(status, "Paused") == 0  ? NowPlaying::State::kPaused
                                : std::strcmp(status, "Stopped") == 0 ? NowPlaying::State::kStopped
                                                                      : NowPlaying::State::kUnknown;
            }
        } else if (std::strcmp(key, "Position") == 0) {
            ok = ReadIntegerVariant(m, position);
        } else if (std::strcmp(key, "Volume") == 0) {
            ok = ReadVariant(m, 'd', &volume, read);
        } else if (std::strcmp(key, "CanSeek") == 0) {
            int canSeek = 0;
            ok = ReadVariant(m, 'b', &canSeek, read);
            playing.canSeek = read && canSeek != 0;
        } else if (std::strcmp(key, "Metadata") == 0) {
            ok = ReadMetadata(m, artists, title, url, artUrl, length);
        } else {
            ok = m.Skip("v") >= 0;
        }
        return ok;
    });
    if (!entries)
        return false;
    // Done after the walk because the title and the URL may come in either order, and before the
    // conversion below so that a name taken from the URL is converted as a title is.
    if (title.empty() && !url.empty())
        title = FileNameOfUrl(url);
    playing.artists = TextFromUtf8(artists);
    playing.title = TextFromUtf8(title);
    playing.url = url;
    playing.artUrl = artUrl;
    // MPRIS counts in microseconds: 1999 becomes 1 millisecond. A missing or negative value leaves
    // the field as it was.
    if (position >= 0)
        playing.positionMilliseconds = position / 1000;
    if (length >= 0)
        playing.lengthMilliseconds = length / 1000;
    if (volume >= 0 && IsFinite(volume) && volume < 1000)
        playing.volumePercent = VolumePercent(volume, 1);
    return true;
}

// An `index` outside the list is no failure: with three tracks, -1 or 3 gives true, `count` 3 and
// an empty `id`. When the list cannot be read, `count` is 0 and `id` empty.
bool ReadTrackIds(MessageReader& m, long long index, long long& count, std::string& id) {
    // The ids are the player's own: read from its list, never made up from a pattern.
    std::vector<std::string> ids;
    count = 0;
    id.clear();
    if (!ReadTrackIdList(m, ids))
        return false;
    count = static_cast<long long>(ids.size());
    if (index >= 0 && index < count)
        id = ids[static_cast<std::size_t>(index)];
    return true;
}

namespace {

// Reads the entries of one a{sv} track dictionary, whose array has just been entered, into
// `track`.
bool ReadTrackEntries(MessageReader& m, TrackMetadata& track) {
    return ReadDictEntries(m, [&](const char* key) {
        bool read = false;
        const char* text = nullptr;
        // The two plain texts differ only in where they go, so one ReadVariant call serves both;
        // null means another key.
        std::string* into = std::strcmp(key, "xesam:url") == 0     ? &track.url
                            : std::strcmp(key, "xesam:title") == 0 ? &track.title
                                                                   : nullptr;
        if (into) {
            if (!ReadVariant(m, 's', &text, read))
                return false;
            if (read)
                *into = text;
            return true;
        }
        if (std::strcmp(key, "mpris:trackid") == 0) {
            char kind = 0;
            const char* contents = nullptr;
            if (m.PeekType(&kind, &contents) <= 0 || kind != 'v')
                return false;
            // The track id may be an object path or a string, and ReadVariant takes only the exact
            // type it is given, so the type is looked up first. Peeking consumes nothing, so
            // ReadVariant can peek again. Any other type is skipped and `id` stays empty.
            const char type =
                contents && (std::strcmp(contents, "o") == 0 || std::strcmp(contents, "s") == 0)
                    ? contents[0]
                    : '\0';
            if (type == '\0')
                return m.Skip("v") >= 0;
            if (!ReadVariant(m, type, &text, read))
                return false;
            if (read)
                track.id = text;
            return true;
        }
        return m.Skip("v") >= 0;
    });
}

}  // namespace

// Reads an array of dictionaries, one track for each in the message's order, even for a dictionary
// with no known key. The list is built aside and moved out at the end, so on false `tracks` is
// unchanged.
bool ReadTracksMetadata(MessageReader& m, std::vector<TrackMetadata>& tracks) {
    std::vector<TrackMetadata> read;
    if (m.EnterContainer('a', "a{sv}") <= 0)
        return false;
    for (;;) {
        const int entered = m.EnterContainer('a', "{sv}");
        if (entered < 0)
            return false;
        if (entered == 0)
            break;
        read.emplace_back();
        if (!ReadTrackEntries(m, read.back()) || m.ExitContainer() < 0)
            return false;
    }
    if (m.ExitContainer() < 0)
        return false;
    tracks = std::move(read);
    return true;
}

// Takes the id out of a Metadata variant with the track reader above. Unlike ReadMetadata it fails
// on a variant of another type. True with an empty `id` means that the metadata named no track.
bool ReadCurrentTrackId(MessageReader& m, std::string& id) {
    char kind = 0;
    const char* contents = nullptr;
    TrackMetadata track;
    // The order matters: each test relies on the ones before it, and the two exits leave the array
    // and then the variant.
    if (m.PeekType(&kind, &contents) <= 0 || kind != 'v' || !contents ||
        std::strcmp(contents, "a{sv}") != 0 || m.EnterContainer('v', contents) <= 0 ||
        m.EnterContainer('a', "{sv}") <= 0 || !ReadTrackEntries(m, track) ||
        m.ExitContainer() < 0 || m.ExitContainer() < 0)
        return false;
    id = track.id;
    return true;
}

bool ReadTrackIdList(MessageReader& m, std::vector<std::string>& ids) {
    // Players send them as object paths, some as strings.
    char kind = 0;
    const char* contents = nullptr;
    std::vector<std::string> read;
    if (m.PeekType(&kind, &contents) <= 0 || kind != 'v' || !contents ||
        (std::strcmp(contents, "ao") != 0 && std::strcmp(contents, "as") != 0))
        return false;
    // For "ao" the variant is entered with "ao" and the array with "o", the same text one
    // character further on.
    const char signature[3] = {'a', contents[1], '\0'};
    const char type = contents[1];
    if (m.EnterContainer('v', signature) <= 0 || m.EnterContainer('a', signature + 1) <= 0)
        return false;
    const char* track = nullptr;
    int got = 0;
    while ((got = m.ReadBasic(type, &track)) > 0) read.emplace_back(track);
    // 0 is the end of the list; a negative result means a broken message, and the ids read so far
    // are dropped with `ids` left as it was.
    if (got != 0)
        return false;
    ids = std::move(read);
    return true;
}

std::string FileOfUrl(const std::string& url) {
    std::size_t at = 0;
    for (const char* head : {"file:///", "file://localhost/"}) {
        const std::string prefix(head);
        if (url.compare(0, prefix.size(), prefix) == 0) {
            // 7 for the first prefix and 16 for the second, never 0, so 0 below can mean that
            // neither matched.
            at = prefix.size() - 1;  // the path keeps its "/"
            break;
        }
    }
    if (at == 0)
        return std::string();
    // The NUL check has to follow the decoding, since %00 becomes a NUL only here.
    const std::string file = DecodePercentEscapes(std::string_view(url).substr(at));
    // A NUL names no file; the text would be cut where it is handed on.
    return file.find('\0') == std::string::npos ? file : std::string();
}
