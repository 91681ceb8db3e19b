// The MPRIS decoding on replies built as values: no bus and no player. The reader below walks
// them with sd-bus's results (player/mpris_reply.h): -ENXIO for a type that is not there, 0 at
// a container's end, -EBUSY for leaving a variant or an entry before its end.
#include "player/mpris_reply.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// One D-Bus value: a basic one ('s', 'o', 'b', 'd', 'x', 't', 'i', 'u'), a variant ('v', one
// item), an array ('a', items of the signature `element`) or a dictionary entry ('e', key and
// value).
struct Value {
    // `s` is the text of an 's' or 'o' value; the other types leave it empty and have their own
    // fields filled after construction, as the helpers below do.
    explicit Value(char t, std::string s = std::string()) : type(t), text(std::move(s)) {}

    char type;
    std::string text;
    long long integer = 0;
    double real = 0;
    // Kept apart from `items` so that an empty array still has a signature: A("o", {}) holds
    // nothing and is still "ao".
    std::string element;
    // Children are held by value, which C++17 allows for a vector of the still incomplete Value,
    // so copying a Value copies the whole tree under it.
    std::vector<Value> items;

    // The value's signature, as the bus writes it.
    std::string Signature() const {
        // Built by recursion: an entry holding a text and a variant gives "{sv}", and an array of
        // such entries "a{sv}". The recursion stops at a variant, whose signature is "v" whatever
        // it holds. An entry must have its key and its value before this is called, since both are
        // taken unchecked.
        switch (type) {
            case 'v':
                return "v";
            case 'a':
                return "a" + element;
            case 'e':
                return "{" + items[0].Signature() + items[1].Signature() + "}";
            default:
                return std::string(1, type);
        }
    }
    // What PeekType tells of it: the contents of a container, null for a basic value.
    std::string Contents() const {
        // One level less than Signature: a variant of an array of paths tells "ao", that array
        // "o", an entry "sv". A variant must have its item by now, an entry both of its own.
        switch (type) {
            case 'v':
                return items[0].Signature();
            case 'a':
                return element;
            case 'e':
                return items[0].Signature() + items[1].Signature();
            default:
                return std::string();
        }
    }
};

Value S(const std::string& text) {
    return Value{'s', text};
}
Value O(const std::string& path) {
    return Value{'o', path};
}
// Holds every integer type in one long long and checks no range; ReadBasic narrows it to the width
// of `type`. Unsigned 64-bit values above the signed range are passed as the same bits, hence as
// negative numbers.
Value Integer(char type, long long n) {
    Value v{type};
    v.integer = n;
    return v;
}
Value D(double d) {
    Value v{'d'};
    v.real = d;
    return v;
}
Value B(bool b) {
    return Integer('b', b ? 1 : 0);
}
// Exactly one item, so that reading or skipping a single value brings the reader to the end, where
// ExitContainer lets the variant go.
Value V(const Value& inner) {
    Value v{'v'};
    v.items = {inner};
    return v;
}
// `element` is not compared with `items`, so a test can build an array that declares one type and
// holds another.
Value A(const std::string& element, std::vector<Value> items) {
    Value v{'a'};
    v.element = element;
    v.items = std::move(items);
    return v;
}
// An a{sv} dictionary of `entries` (key, value inside its variant).
Value Dict(const std::vector<std::pair<std::string, Value>>& entries) {
    std::vector<Value> items;
    for (const auto& [key, value] : entries) {
        // The key must come first and the value second: Signature, Contents and the reader go by
        // that order.
        Value e{'e'};
        e.items = {S(key), V(value)};
        items.push_back(e);
    }
    // The element signature is given outright rather than taken from the entries, so Dict({}) is
    // still an a{sv}.
    return A("{sv}", items);
}

// Walks the value tree with a stack of frames, one for each container entered and one for the
// message itself. Peeking leaves the position alone, and so does a call that fails; a successful
// read, skip or entry moves the current frame on by one item. The frames point into m_message, so
// the message must not change after construction, and a reader must be used where it was built,
// since a copy's frames would still point into the first one.
class ValueReader : public MessageReader {
public:
    explicit ValueReader(std::vector<Value> message) : m_message(std::move(message)) {
        // The bottom frame stands for the message. ExitContainer refuses to pop it, so m_frames
        // always has a back() for the other calls to use.
        m_frames.push_back({&m_message, 0, 'r'});
    }
    int PeekType(char* type, const char** contents) override {
        // At the end of a container the 0 comes back with neither `type` nor `contents` written,
        // so a caller must look at the result first.
        const Value* v = Next();
        if (!v)
            return 0;
        *type = v->type;
        // Kept in a member because the caller gets a bare pointer to it. The next successful peek
        // overwrites the text, so contents needed for longer have to be copied.
        m_contents = v->Contents();
        *contents = m_contents.empty() ? nullptr : m_contents.c_str();
        return 1;
    }
    int EnterContainer(char type, const char* contents) override {
        const Value* v = Next();
        if (!v)
            return 0;
        // Null `contents` accepts whatever the container holds. On a mismatch nothing moves, so
        // the caller can still skip the value or try it as another type.
        if (v->type != type || (contents && v->Contents() != contents))
            return -ENXIO;
        // The parent steps past the container before the child's frame is pushed; afterwards
        // back() would be the child, and leaving it would land on the same container again. `v`
        // points into the value tree, not into m_frames, so it survives the push.
        ++m_frames.back().at;
        m_frames.push_back({&v->items, 0, type});
        return 1;
    }
    int ExitContainer() override {
        const Frame& f = m_frames.back();
        // An array may be left halfway, but a variant or an entry only once all its items are
        // consumed: an entry whose key was read and whose value was not gives -EBUSY.
        if (m_frames.size() == 1 || (f.type != 'a' && f.at != f.items->size()))
            return -EBUSY;
        m_frames.pop_back();
        return 1;
    }
    int ReadBasic(char type, void* value) override {
        const Value* v = Next();
        if (!v)
            return 0;
        if (v->type != type)
            return -ENXIO;
        // Reached only when the next value has the type asked for, so each case knows which field
        // was filled. Texts are handed out as pointers into m_message and live as long as the
        // reader.
        switch (type) {
            case 's':
            case 'o':
                *static_cast<const char**>(value) = v->text.c_str();
                break;
            case 'b':
                *static_cast<int*>(value) = static_cast<int>(v->integer);
                break;
            case 'd':
                *static_cast<double*>(value) = v->real;
                break;
            case 'x':
                *static_cast<std::int64_t*>(value) = v->integer;
                break;
            // Turns the stored bits back into the unsigned number meant, so a length with the top
            // bit set, negative in `integer`, reaches the code under test as a huge value.
            case 't':
                *static_cast<std::uint64_t*>(value) = static_cast<std::uint64_t>(v->integer);
                break;
            case 'i':
                *static_cast<std::int32_t*>(value) = static_cast<std::int32_t>(v->integer);
                break;
            case 'u':
                *static_cast<std::uint32_t*>(value) = static_cast<std::uint32_t>(v->integer);
                break;
            // A container type asked for as a basic one; the position stays before the container.
            default:
                return -EINVAL;
        }
        ++m_frames.back().at;
        return 1;
    }
    int Skip(const char* types) override {
        const Value* v = Next();
        if (!v)
            return 0;
        // The whole signature has to match, so a dictionary is skipped as "a{sv}", not as "a". One
        // step is enough for any depth, since nested values sit inside the one item.
        if (v->Signature() != types)
            return -ENXIO;
        ++m_frames.back().at;
        return 1;
    }

private:
    // `at` is the index of the next unread item; once it equals the size of `items`, the container
    // is at its end. `type` is what ExitContainer needs to tell arrays from the rest.
    struct Frame {
        const std::vector<Value>* items;
        std::size_t at;
        char type;
    };
    // Null at the end of the current container, which the reading calls turn into their result 0.
    const Value* Next() const {
        const Frame& f = m_frames.back();
        return f.at < f.items->size() ? &(*f.items)[f.at] : nullptr;
    }

    std::vector<Value> m_message;
    std::vector<Frame> m_frames;
    std::string m_contents;
};

// The reader and the texts it hands out end with this call, so whatever the tests check afterwards
// must have been copied into `playing`.
bool Read(const Value& reply, NowPlaying& playing) {
    ValueReader reader({reply});
    return ReadPlayerProperties(reader, playing);
}

TEST(MprisReply, PlayerPropertiesAsMpvSendsThem) {
    // Keys the decoder does not report (LoopStatus, Rate, xesam:album, CanGoNext) stand between
    // those it does, so a skip that ends at the wrong place would spoil a value checked below.
    const Value reply = Dict({
        {"PlaybackStatus", S("Paused")},
        {"LoopStatus", S("None")},
        {"Rate", D(1)},
        {"Metadata", Dict({{"mpris:trackid", O("/io/mpv/playlist/1")},
                           {"xesam:title", S(u8"曲名")},
                           {"xesam:artist", A("s", {S("A"), S("B")})},
                           {"xesam:album", S("Album")},
                           {"mpris:length", Integer('x', 185500000)},
                           {"xesam:url", S("file:///music/a%20b.mp3")},
                           {"mpris:artUrl", S("file:///music/cover.jpg")}})},
        {"Volume", D(0.425)},
        {"Position", Integer('x', 61500000)},
        {"CanSeek", B(true)},
        {"CanGoNext", B(true)},
    });
    NowPlaying playing;
    ASSERT_TRUE(Read(reply, playing));
    EXPECT_EQ(playing.state, NowPlaying::State::kPaused);
    EXPECT_EQ(playing.title, "曲名");  // code page 932
    EXPECT_EQ(playing.artists, "A, B");
    EXPECT_EQ(playing.url, "file:///music/a%20b.mp3");
    EXPECT_EQ(playing.artUrl, "file:///music/cover.jpg");
    // Times arrive in microseconds: 185500000 / 1000 = 185500.
    EXPECT_EQ(playing.lengthMilliseconds, 185500);
    EXPECT_EQ(playing.positionMilliseconds, 61500);
    // 0.425 is 42.5 percent, rounded up to 43 rather than cut to 42.
    EXPECT_EQ(playing.volumePercent, 43);
    EXPECT_TRUE(playing.canSeek);
    // These properties say nothing of the track list, so its length stays at the -1 that means
    // untold.
    EXPECT_EQ(playing.listLength, -1);
}

// Tags in any script: each character the code page lacks as its reference, so the page shows it.
TEST(MprisReply, TagsInEveryScriptAreKeptExactly) {
    const Value reply = Dict({
        {"Metadata", Dict({{"xesam:title", S(u8"J\u00f3ga \U0001F3B5 \ud55c")},
                           {"xesam:artist", A("s", {S(u8"Bj\u00f6rk Gu\u00f0mundsd\u00f3ttir"),
                                                    S(u8"\u97f3\u4e50")})}})},
    });
    NowPlaying playing;
    ASSERT_TRUE(Read(reply, playing));
    // References carry the decimal code point: U+00F3 is 243 and U+D55C is 54620. U+1F3B5 must
    // give the single 127925, not one reference for each half of a UTF-16 surrogate pair.
    EXPECT_EQ(playing.title, "J&#243;ga &#127925; &#54620;");
    EXPECT_EQ(playing.artists, "Bj&#246;rk Gu&#240;mundsd&#243;ttir, 音&#20048;");
}

TEST(MprisReply, StatesAndUntoldValues) {
    const struct {
        const char* status;
        NowPlaying::State state;
    } cases[] = {
        {"Playing", NowPlaying::State::kPlaying}, {"Paused", NowPlaying::State::kPaused},
        {"Stopped", NowPlaying::State::kStopped}, {"playing", NowPlaying::State::kUnknown},
        {"", NowPlaying::State::kUnknown},
    };
    // "playing" in lower case is unknown, so the match is by exact case. Each case starts from a
    // fresh NowPlaying and sends one property, which shows that the others keep their untold
    // values.
    for (const auto& c : cases) {
        NowPlaying playing;
        ASSERT_TRUE(Read(Dict({{"PlaybackStatus", S(c.status)}}), playing)) << c.status;
        EXPECT_EQ(playing.state, c.state) << c.status;
        EXPECT_EQ(playing.positionMilliseconds, -1);
        EXPECT_EQ(playing.lengthMilliseconds, -1);
        EXPECT_EQ(playing.volumePercent, -1);
        EXPECT_FALSE(playing.canSeek);
        EXPECT_EQ(playing.title, "");
    }
    // An empty dictionary is well formed: the read succeeds and tells nothing.
    NowPlaying empty;
    ASSERT_TRUE(Read(Dict({}), empty));
    EXPECT_EQ(empty.state, NowPlaying::State::kUnknown);
}

TEST(MprisReply, ValuesOfAnotherTypeAreSkipped) {
    // Each property sent with a type it should not have: skipped, the rest still read.
    const Value reply = Dict({
        {"PlaybackStatus", Integer('i', 1)},
        {"Volume", S("loud")},
        {"CanSeek", S("yes")},
        {"Position", D(12.5)},
        {"Metadata", Dict({{"xesam:title", A("s", {S("in an array")})},
                           {"xesam:artist", S("one artist, not a list")},
                           {"mpris:length", S("long")},
                           {"xesam:url", S("file:///m/only%20the%20url.ogg")}})},
        {"Rate", D(1)},
    });
    // The address comes after three mistyped keys (an array and two texts) and can reach the title
    // check only if each of them was skipped whole.
    NowPlaying playing;
    ASSERT_TRUE(Read(reply, playing));
    EXPECT_EQ(playing.state, NowPlaying::State::kUnknown);
    EXPECT_EQ(playing.volumePercent, -1);
    EXPECT_FALSE(playing.canSeek);
    EXPECT_EQ(playing.positionMilliseconds, -1);
    EXPECT_EQ(playing.lengthMilliseconds, -1);
    EXPECT_EQ(playing.artists, "");
    // No title: the file name of the address stands in for it.
    EXPECT_EQ(playing.title, "only the url.ogg");
}

TEST(MprisReply, LengthOfEveryIntegerType) {
    const struct {
        Value length;
        long long milliseconds;
    } cases[] = {
        {Integer('x', 2000000), 2000},
        {Integer('t', 3000000), 3000},
        {Integer('i', 4000000), 4000},
        {Integer('u', 4000000000LL), 4000000},
        // The top bit of an unsigned 64-bit length is dropped rather than read as negative.
        {Integer('t', static_cast<long long>(0x8000000000000000ULL | 5000000)), 5000},
        {Integer('x', -1), -1},
    };
    // Microseconds become milliseconds, so 2000000 gives 2000. The 'u' case, 4000000000, is above
    // the signed 32-bit limit of 2147483647 and would turn negative if read as 'i'. A length of -1
    // must come out as the untold -1, where a plain division by 1000 would give 0.
    for (const auto& c : cases) {
        NowPlaying playing;
        ASSERT_TRUE(Read(Dict({{"Metadata", Dict({{"mpris:length", c.length}})}}), playing));
        EXPECT_EQ(playing.lengthMilliseconds, c.milliseconds) << c.length.type;
    }
}

TEST(MprisReply, VolumeShownAsToldWithinReason) {
    const struct {
        double volume;
        int percent;
    } cases[] = {
        {0, 0},
        {1, 100},
        {0.994, 99},
        {0.995, 100},
        {1.5, 150},
        {999.99, 99999},
        {1000, -1},
        {-0.1, -1},
        {std::numeric_limits<double>::infinity(), -1},
        {std::numeric_limits<double>::quiet_NaN(), -1},
    };
    // Rounding is to the nearest percent: 0.994 gives 99 and 0.995 gives 100. The upper bound is
    // exclusive, so 999.99 still gives 99999 while 1000 counts as untold, like negative and
    // infinite volumes. NaN fails every ordered comparison, so a range check has to be written to
    // refuse what is not inside the range.
    for (const auto& c : cases) {
        NowPlaying playing;
        ASSERT_TRUE(Read(Dict({{"Volume", D(c.volume)}}), playing));
        EXPECT_EQ(playing.volumePercent, c.percent) << c.volume;
    }
}

TEST(MprisReply, MalformedRepliesAreRefused) {
    NowPlaying playing;
    // Not a dictionary at all.
    EXPECT_FALSE(Read(S("Playing"), playing));
    // A dictionary whose values are not variants.
    Value bare = A("{ss}", {});
    // Built by hand because Dict would wrap the value in a variant. The array says "{ss}" to agree
    // with its entry, so the missing variant is the only thing wrong.
    Value entry{'e'};
    entry.items = {S("PlaybackStatus"), S("Playing")};
    bare.items = {entry};
    EXPECT_FALSE(Read(bare, playing));
    // An entry whose key is no text.
    Value numbered = Dict({{"Volume", D(0.5)}});
    // The array still declares "{sv}" while its entry is now "iv", so the fault shows only at the
    // entry, after the array itself was entered.
    numbered.items[0].items[0] = Integer('i', 1);
    EXPECT_FALSE(Read(numbered, playing));
    // Artists that are no texts are not what the key holds: skipped, no fault.
    EXPECT_TRUE(
        Read(Dict({{"Metadata", Dict({{"xesam:artist", A("i", {Integer('i', 1)})}})}}), playing));
}

TEST(MprisReply, TrackIdsAsPathsOrTexts) {
    const std::vector<Value> three = {O("/t/1"), O("/t/2"), O("/t/3")};
    const struct {
        Value tracks;
        long long index;
        bool ok;
        long long count;
        std::string id;
    } cases[] = {
        {V(A("o", three)), 0, true, 3, "/t/1"}, {V(A("o", three)), 2, true, 3, "/t/3"},
        {V(A("o", three)), 3, true, 3, ""},     {V(A("s", {S("/a"), S("/b")})), 1, true, 2, "/b"},
        {V(A("o", {})), 0, true, 0, ""},        {V(A("i", {Integer('i', 1)})), 0, false, 0, ""},
        {V(S("/t/1")), 0, false, 0, ""},        {A("o", three), 0, false, 0, ""},
    };
    // Index 3 of three tracks is no failure: the count is told and the id is empty. An array of
    // integers, a variant of a lone text and an array outside a variant are refused, and then
    // `count` and `id` are not checked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tracks.Signature() + " at " + std::to_string(c.index));
        ValueReader reader({c.tracks});
        // Starting values that no right answer has, so a result left unwritten shows up; the id
        // must even be cleared when there is no such track.
        long long count = -1;
        std::string id = "unchanged";
        EXPECT_EQ(ReadTrackIds(reader, c.index, count, id), c.ok);
        if (c.ok) {
            EXPECT_EQ(count, c.count);
            EXPECT_EQ(id, c.id);
        }
    }
}

TEST(MprisReply, TracksMetadataInTheListsOrder) {
    // As VLC answers GetTracksMetadata: ids as object paths, other keys passed over.
    const Value reply = A("a{sv}", {Dict({{"mpris:trackid", O("/org/videolan/vlc/playlist/4")},
                                          {"xesam:url", S("file:///m/a%20b.ogg")},
                                          {"xesam:title", S(u8"曲")},
                                          {"mpris:length", Integer('x', 5)}}),
                                    Dict({{"xesam:url", S("file:///m/c.ogg")},
                                          {"xesam:title", Integer('i', 1)},
                                          {"mpris:trackid", S("/t/2")}}),
                                    Dict({})});
    // The second track has its id last, behind a title of the wrong type, so the order of keys
    // must not matter. The third is an empty dictionary and still has to yield an entry, or later
    // entries would no longer line up with the player's list.
    ValueReader reader({reply});
    std::vector<TrackMetadata> tracks;
    ASSERT_TRUE(ReadTracksMetadata(reader, tracks));
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0].id, "/org/videolan/vlc/playlist/4");
    EXPECT_EQ(tracks[0].url, "file:///m/a%20b.ogg");
    EXPECT_EQ(tracks[0].title, u8"曲");
    // A title of another type is no title; a string id is taken as the id.
    EXPECT_EQ(tracks[1].title, "");
    EXPECT_EQ(tracks[1].id, "/t/2");
    EXPECT_EQ(tracks[2].url, "");

    // Three faults: an array of something else, no array at all, and an array that declares a{sv}
    // but holds an array of texts, which shows only on entering the element.
    for (const Value& bad : {A("s", {S("x")}), S("x"), A("a{sv}", {A("s", {S("x")})})}) {
        ValueReader badReader({bad});
        // Starts with one entry to show that a refused reply leaves the size of the caller's list
        // as it was.
        std::vector<TrackMetadata> kept(1);
        EXPECT_FALSE(ReadTracksMetadata(badReader, kept));
        EXPECT_EQ(kept.size(), 1u);
    }
}

TEST(MprisReply, CurrentTrackIdOfTheMetadata) {
    const struct {
        Value metadata;
        bool ok;
        const char* id;
    } cases[] = {
        {V(Dict({{"xesam:title", S("t")}, {"mpris:trackid", O("/t/7")}})), true, "/t/7"},
        {V(Dict({{"xesam:title", S("t")}})), true, ""},
        {V(Dict({{"mpris:trackid", Integer('u', 7)}})), true, ""},
        {V(S("x")), false, ""},
        {S("x"), false, ""},
    };
    // Success with an empty id means well-formed metadata that names no usable id, as with the
    // integer id 7; only a value that is not a variant of a dictionary fails.
    for (const auto& c : cases) {
        ValueReader reader({c.metadata});
        std::string id;
        EXPECT_EQ(ReadCurrentTrackId(reader, id), c.ok);
        EXPECT_EQ(id, c.id);
    }
}

TEST(MprisReply, FileNameOfUrl) {
    const struct {
        const char* url;
        const char* name;
    } cases[] = {
        {"file:///music/a%20b.mp3", "a b.mp3"},
        {"file:///music/%E6%9B%B2.mp3", u8"曲.mp3"},
        {"file:///music/A%2fB.mp3", "A/B.mp3"},  // an escaped "/" is part of the name
        {"file:///music/b.mp3?x=1#y", "b.mp3"},
        {"file:///music/c.mp3#part/2", "c.mp3"},
        {"http://host/", ""},
        {"file:///music/100%.mp3", "100%.mp3"},
        {"file:///music/%4", "%4"},
        {"file:///music/%zz.mp3", "%zz.mp3"},
        {"name.ogg", "name.ogg"},
        {"", ""},
    };
    // The cases fix the order of the steps. The query and fragment go first, or "c.mp3#part/2"
    // would give "2"; the last "/" is sought before decoding, or "A%2fB.mp3" would give "B.mp3".
    // "%4" ends the text one digit short, so the decoder must check the length before it looks at
    // two digits.
    for (const auto& c : cases) EXPECT_EQ(FileNameOfUrl(c.url), c.name) << c.url;
}

}  // namespace
