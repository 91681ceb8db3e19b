#include <dlfcn.h>
#include <systemd/sd-bus.h>
#include <time.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "os/ascii.h"
#include "os/codepage.h"
#include "os/process_table.h"
#include "player/mpris_queue.h"
#include "player/mpris_reply.h"
#include "player/transport.h"
#include "player/volume.h"

namespace {

const char* const kObjectPath = "/org/mpris/MediaPlayer2";
const char* const kPlayerInterface = "org.mpris.MediaPlayer2.Player";
const char* const kTrackListInterface = "org.mpris.MediaPlayer2.TrackList";
const char* const kPropertiesInterface = "org.freedesktop.DBus.Properties";
const char* const kServicePrefix = "org.mpris.MediaPlayer2.";
const char* const kBusService = "org.freedesktop.DBus";
const char* const kBusPath = "/org/freedesktop/DBus";

// The bus client's functions, opened at run time: linked into the program, its library and the
// five it needs would be loaded at every start, and most requests find no player to talk to.
// One list, as a table of system calls: each row is the member of BusClient and the library's
// function it holds, looked up by that function's name.
#define TUNLET_BUS_FUNCTIONS(X)                                \
    X(open_user, sd_bus_open_user)                             \
    X(close_unref, sd_bus_close_unref)                         \
    X(process, sd_bus_process)                                 \
    X(wait, sd_bus_wait)                                       \
    X(is_ready, sd_bus_is_ready)                               \
    X(set_method_call_timeout, sd_bus_set_method_call_timeout) \
    X(call_method, sd_bus_call_method)                         \
    X(get_property_trivial, sd_bus_get_property_trivial)       \
    X(set_property, sd_bus_set_property)                       \
    X(message_unref, sd_bus_message_unref)                     \
    X(read_basic, sd_bus_message_read_basic)                   \
    X(enter_container, sd_bus_message_enter_container)         \
    X(exit_container, sd_bus_message_exit_container)           \
    X(peek_type, sd_bus_message_peek_type)                     \
    X(skip, sd_bus_message_skip)                               \
    X(error_free, sd_bus_error_free)                           \
    X(new_method_call, sd_bus_message_new_method_call)         \
    X(open_container, sd_bus_message_open_container)           \
    X(append_basic, sd_bus_message_append_basic)               \
    X(close_container, sd_bus_message_close_container)         \
    X(call, sd_bus_call)

struct BusClient {
#define TUNLET_BUS_MEMBER(member, function) decltype(&function) member = nullptr;
    TUNLET_BUS_FUNCTIONS(TUNLET_BUS_MEMBER)
#undef TUNLET_BUS_MEMBER
};

// The bus client, or null when the library or one of its functions is missing. Loaded once.
const BusClient* LoadBusClient() {
    static BusClient client;
    static int state = 0;  // 0 not tried, 1 loaded, -1 missing
    if (state != 0)
        return state > 0 ? &client : nullptr;
    state = -1;
    void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
        // A missing function leaves the library loaded: the process ends soon.
#define TUNLET_BUS_BIND(member, function)                                             \
    client.member = reinterpret_cast<decltype(&function)>(dlsym(library, #function)); \
    if (!client.member)                                                               \
        return nullptr;
    TUNLET_BUS_FUNCTIONS(TUNLET_BUS_BIND)
#undef TUNLET_BUS_BIND
    state = 1;
    return &client;
}

std::uint64_t NowMicroseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// The end of the process's budget on the bus. The budget starts with the first look at the
// bus; only the wait for a started player moves its end.
std::uint64_t& BudgetEnd() {
    static std::uint64_t deadline =
        NowMicroseconds() + static_cast<std::uint64_t>(kTransportBudgetMilliseconds) * 1000u;
    return deadline;
}

// The time left of the process's budget on the bus, in microseconds; 0 once it is spent.
std::uint64_t RemainingMicroseconds() {
    const std::uint64_t deadline = BudgetEnd();
    const std::uint64_t now = NowMicroseconds();
    return now < deadline ? deadline - now : 0;
}

// One connection to the session bus, closed on destruction.
class Bus {
public:
    explicit Bus(const BusClient& client) : m_client(client) {}
    ~Bus() {
        if (m_bus)
            m_client.close_unref(m_bus);
    }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // Connects and waits, within the budget, until the bus has taken us in (authentication and
    // the bus's greeting are answered asynchronously, and the client would wait for them
    // without a bound of ours). False when there is no bus or it did not answer in time.
    bool Open() {
        if (m_client.open_user(&m_bus) < 0) {
            m_bus = nullptr;
            return false;
        }
        for (;;) {
            if (m_client.is_ready(m_bus) > 0)
                return true;
            const int processed = m_client.process(m_bus, nullptr);
            if (processed < 0)
                return false;
            if (processed > 0)
                continue;
            const std::uint64_t left = RemainingMicroseconds();
            if (left == 0 || m_client.wait(m_bus, left) < 0)
                return false;
        }
    }

    // Bounds the next call by what is left of the budget; false when nothing is left.
    bool Bound() {
        const std::uint64_t left = RemainingMicroseconds();
        return left > 0 && m_client.set_method_call_timeout(m_bus, left) >= 0;
    }

    sd_bus* Get() const { return m_bus; }
    const BusClient& Client() const { return m_client; }

private:
    const BusClient& m_client;
    sd_bus* m_bus = nullptr;
};

// A reply message and a call error, released on destruction.
class Reply {
public:
    explicit Reply(const BusClient& client) : m_client(client) {}
    ~Reply() {
        if (m_message)
            m_client.message_unref(m_message);
        m_client.error_free(&m_error);
    }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;

    sd_bus_message** Out() { return &m_message; }
    sd_bus_message* Get() const { return m_message; }
    sd_bus_error* Error() { return &m_error; }

private:
    const BusClient& m_client;
    sd_bus_message* m_message = nullptr;
    sd_bus_error m_error = SD_BUS_ERROR_NULL;
};

bool StartsWith(const std::string& text, const char* head) {
    return text.compare(0, std::strlen(head), head) == 0;
}

// Whether `name` is "<prefix><class>" or "<prefix><class>.<anything>", letters in any case.
bool NamedForClass(const std::string& name, const std::string& hostClass) {
    const std::size_t start = std::strlen(kServicePrefix);
    const std::size_t dot = name.find('.', start);
    const std::size_t end = dot == std::string::npos ? name.size() : dot;
    return !hostClass.empty() &&
           EqualFoldingAscii(std::string_view(name).substr(start, end - start), hostClass);
}

// The process id of the connection that owns `name`; 0 when nobody owns it or the bus does
// not answer in time.
long OwnerOf(Bus& bus, const std::string& name) {
    const BusClient& c = bus.Client();
    Reply reply(c);
    std::uint32_t owner = 0;
    if (!bus.Bound() ||
        c.call_method(bus.Get(), kBusService, kBusPath, kBusService, "GetConnectionUnixProcessID",
                      reply.Error(), reply.Out(), "s", name.c_str()) < 0 ||
        c.read_basic(reply.Get(), 'u', &owner) <= 0)
        return 0;
    return static_cast<long>(owner);
}

bool OwnedBy(Bus& bus, const std::string& name, long pid) {
    return OwnerOf(bus, name) == pid;
}

// The MPRIS name that a player of the class most likely holds, or empty when the class cannot
// be one element of a bus name.
std::string LikelyService(const std::string& hostClass) {
    if (hostClass.empty() || hostClass.find_first_of("./") != std::string::npos)
        return std::string();
    return kServicePrefix + hostClass;
}

// The MPRIS service of the process `pid`, else the one named for `hostClass`; empty for none.
// The name a player of the class most likely holds is asked about first: when it is the
// process's, one round trip has found it.
std::string FindService(Bus& bus, long pid, const std::string& hostClass) {
    const BusClient& c = bus.Client();
    const std::string likely = LikelyService(hostClass);
    if (!likely.empty() && OwnedBy(bus, likely, pid))
        return likely;
    std::vector<std::string> names;
    {
        Reply reply(c);
        if (!bus.Bound() ||
            c.call_method(bus.Get(), kBusService, kBusPath, kBusService, "ListNames", reply.Error(),
                          reply.Out(), "") < 0 ||
            c.enter_container(reply.Get(), 'a', "s") < 0)
            return std::string();
        const char* name = nullptr;
        while (c.read_basic(reply.Get(), 's', &name) > 0) {
            if (StartsWith(name, kServicePrefix))
                names.emplace_back(name);
        }
    }
    for (const std::string& name : names) {
        if (name != likely && OwnedBy(bus, name, pid))
            return name;
    }
    for (const std::string& name : names) {
        if (NamedForClass(name, hostClass))
            return name;
    }
    return std::string();
}

// A connection and the player's service, both found within the budget.
bool Connect(PlayerHandle player, const std::string& playerClass, Bus& bus, std::string& service) {
    if (player == kNoPlayer || !bus.Open())
        return false;
    service = FindService(bus, static_cast<long>(player), HostFromText(playerClass));
    return !service.empty();
}

// A connection and the service of the running player of `playerClass`: the class's own MPRIS
// name when a player of the class owns it (no look at every process), else the service of the
// process FindPlayer finds. False when there is none, or no bus, within the budget; true also
// bounds the next call.
bool ConnectToClass(const std::string& playerClass, Bus& bus, std::string& service) {
    if (playerClass.empty() || !bus.Open())
        return false;
    const std::string hostClass = HostFromText(playerClass);
    service = LikelyService(hostClass);
    if (service.empty() ||
        !IsPlayerOf(static_cast<PlayerHandle>(OwnerOf(bus, service)), playerClass)) {
        const PlayerHandle player = FindPlayer(playerClass);
        if (player == kNoPlayer)
            return false;
        service = FindService(bus, static_cast<long>(player), hostClass);
    }
    return !service.empty() && bus.Bound();
}

// The bus client, a connection and the service of a running player, and the calls to its
// MPRIS object.
class PlayerSession {
public:
    // The player of `playerClass`, found as ConnectToClass finds it. False when there is no bus
    // client, no bus or no such player within the budget; true also bounds the next call.
    bool OpenClass(const std::string& playerClass) {
        return Load() && ConnectToClass(playerClass, *m_bus, m_service);
    }
    // The player process `player`, found as Connect finds it; the same answer as OpenClass.
    bool OpenPlayer(PlayerHandle player, const std::string& playerClass) {
        return Load() && Connect(player, playerClass, *m_bus, m_service) && m_bus->Bound();
    }

    Bus& Connection() { return *m_bus; }
    const BusClient& Client() const { return m_bus->Client(); }
    const std::string& Service() const { return m_service; }

    // Calls `method` of `interface` on the player's object, with the arguments that `types`
    // says (as sd_bus_call_method takes them); its answer is left in `reply`. False when the
    // call fails.
    template <typename... Args>
    bool Call(Reply& reply, const char* interface, const char* method, const char* types,
              Args... args) {
        return Client().call_method(m_bus->Get(), m_service.c_str(), kObjectPath, interface, method,
                                    reply.Error(), reply.Out(), types, args...) >= 0;
    }
    // Call for a command whose answer says nothing but that it was done: 0, or -1.
    template <typename... Args>
    int Command(const char* interface, const char* method, const char* types, Args... args) {
        Reply reply(Client());
        return Call(reply, interface, method, types, args...) ? 0 : -1;
    }

private:
    bool Load() {
        const BusClient* client = LoadBusClient();
        if (!client)
            return false;
        m_bus.emplace(*client);
        return true;
    }

    std::optional<Bus> m_bus;
    std::string m_service;
};

// A reply of the bus client, read through the calls the MPRIS decoding makes
// (player/mpris_reply.h).
class ReplyReader : public MessageReader {
public:
    ReplyReader(const BusClient& client, sd_bus_message* message)
        : m_client(client), m_message(message) {}
    int PeekType(char* type, const char** contents) override {
        return m_client.peek_type(m_message, type, contents);
    }
    int EnterContainer(char type, const char* contents) override {
        return m_client.enter_container(m_message, type, contents);
    }
    int ExitContainer() override { return m_client.exit_container(m_message); }
    int ReadBasic(char type, void* value) override {
        return m_client.read_basic(m_message, type, value);
    }
    int Skip(const char* types) override { return m_client.skip(m_message, types); }

private:
    const BusClient& m_client;
    sd_bus_message* m_message;
};

// Whether `value` is a number at all (no infinity, no NaN); written out here rather than taken
// from the math library, which the program would then load at every start.
bool IsFinite(double value) {
    return value == value && value - value == 0;
}

// Fills `playing` from the player properties of the session's player. 0, or -1 when the call or
// its answer fails.
int AskService(PlayerSession& session, NowPlaying& playing) {
    Reply reply(session.Client());
    NowPlaying told;
    if (!session.Call(reply, kPropertiesInterface, "GetAll", "s", kPlayerInterface))
        return -1;
    ReplyReader reader(session.Client(), reply.Get());
    if (!ReadPlayerProperties(reader, told))
        return -1;
    playing = told;
    return 0;
}

}  // namespace

int SendTransportCommand(const std::string& playerClass, TransportCommand command) {
    if (playerClass.empty())
        return -1;
    PlayerSession session;
    if (!session.OpenClass(playerClass))
        return -1;
    const char* method = nullptr;
    switch (command) {
        case TransportCommand::kPlayPause:
            method = "PlayPause";
            break;
        case TransportCommand::kNext:
            method = "Next";
            break;
        case TransportCommand::kPrevious:
            method = "Previous";
            break;
        case TransportCommand::kVolumeUp:
        case TransportCommand::kVolumeDown: {
            Bus& bus = session.Connection();
            const BusClient& c = session.Client();
            Reply get(c);
            double volume = 0;
            if (c.get_property_trivial(bus.Get(), session.Service().c_str(), kObjectPath,
                                       kPlayerInterface, "Volume", get.Error(), 'd', &volume) < 0 ||
                !IsFinite(volume) || !bus.Bound())
                return -1;
            // MPRIS: 1 is the whole, held to thousandths.
            const double stepped =
                SteppedVolume(volume, 1, 1000, command == TransportCommand::kVolumeUp ? 1 : -1);
            if (stepped == volume)
                return 0;
            Reply set(c);
            return c.set_property(bus.Get(), session.Service().c_str(), kObjectPath,
                                  kPlayerInterface, "Volume", set.Error(), "d", stepped) < 0
                       ? -1
                       : 0;
        }
    }
    return session.Command(kPlayerInterface, method, "");
}

StartWait AwaitControllable(unsigned long started, const std::string& playerClass) {
    const std::uint64_t end =
        NowMicroseconds() + static_cast<std::uint64_t>(kStartWaitMilliseconds) * 1000u;
    if (BudgetEnd() < end)
        BudgetEnd() = end;
    const BusClient* client = LoadBusClient();
    if (!client)
        return StartWait::kNoControl;
    Bus bus(*client);
    if (!bus.Open())
        return StartWait::kNoControl;
    const long id = static_cast<long>(started);
    const long user = CurrentUser();
    const std::string hostClass = HostFromText(playerClass);
    for (;;) {
        if (started == 0 ||
            !VisitProcess(id, [user](ProcessRecord& process) { return process.IsLiveOf(user); }))
            return StartWait::kEnded;
        if (!FindService(bus, id, hostClass).empty())
            return StartWait::kControllable;
        if (NowMicroseconds() >= end)
            return StartWait::kTimedOut;
        struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

bool OffersControl(PlayerHandle player, const std::string& playerClass) {
    PlayerSession session;
    return player != kNoPlayer && session.OpenPlayer(player, playerClass);
}

int AskNowPlaying(PlayerHandle player, const std::string& playerClass, NowPlaying& playing) {
    playing = NowPlaying();
    if (player == kNoPlayer)
        return -1;
    PlayerSession session;
    if (!session.OpenPlayer(player, playerClass))
        return -1;
    return AskService(session, playing);
}

int AskNowPlayingOfClass(const std::string& playerClass, NowPlaying& playing) {
    playing = NowPlaying();
    PlayerSession session;
    if (!session.OpenClass(playerClass))
        return -1;
    return AskService(session, playing);
}

int SeekPlayer(const std::string& playerClass, long long seconds) {
    PlayerSession session;
    if (!session.OpenClass(playerClass))
        return -1;
    const std::int64_t offset = static_cast<std::int64_t>(seconds) * 1000000;
    return session.Command(kPlayerInterface, "Seek", "x", offset);
}

int JumpPlayer(const std::string& playerClass, long long index, long long listLength) {
    if (index < 0 || index >= listLength)
        return -1;
    PlayerSession session;
    if (!session.OpenClass(playerClass))
        return -1;
    // GoTo takes the id as an object path, as the player's own list holds it.
    std::string track;
    long long count = 0;
    {
        Reply reply(session.Client());
        if (!session.Call(reply, kPropertiesInterface, "Get", "ss", kTrackListInterface, "Tracks"))
            return -1;
        ReplyReader reader(session.Client(), reply.Get());
        if (!ReadTrackIds(reader, index, count, track))
            return -1;
    }
    if (count != listLength || track.empty() || !session.Connection().Bound())
        return -1;
    return session.Command(kTrackListInterface, "GoTo", "o", track.c_str());
}

namespace {

// The ids of the player's TrackList's Tracks; false when it has no such property.
bool ReadTracks(PlayerSession& session, std::vector<std::string>& ids) {
    Reply reply(session.Client());
    if (!session.Connection().Bound() ||
        !session.Call(reply, kPropertiesInterface, "Get", "ss", kTrackListInterface, "Tracks"))
        return false;
    ReplyReader reader(session.Client(), reply.Get());
    return ReadTrackIdList(reader, ids);
}

// The id of the track the player plays now; empty when it tells none.
std::string CurrentTrack(PlayerSession& session) {
    Reply reply(session.Client());
    std::string id;
    if (!session.Connection().Bound() ||
        !session.Call(reply, kPropertiesInterface, "Get", "ss", kPlayerInterface, "Metadata"))
        return id;
    ReplyReader reader(session.Client(), reply.Get());
    ReadCurrentTrackId(reader, id);
    return id;
}

// Calls TrackList.GetTracksMetadata for `ids`: an array argument, so the call is built as a
// message of its own. False when the call fails.
bool CallTracksMetadata(PlayerSession& session, const std::vector<std::string>& ids, Reply& reply) {
    const BusClient& c = session.Client();
    // The call's own message, released with it.
    Reply request(c);
    if (c.new_method_call(session.Connection().Get(), request.Out(), session.Service().c_str(),
                          kObjectPath, kTrackListInterface, "GetTracksMetadata") < 0)
        return false;
    sd_bus_message* call = request.Get();
    bool built = c.open_container(call, 'a', "o") >= 0;
    for (std::size_t i = 0; built && i < ids.size(); ++i)
        built = c.append_basic(call, 'o', ids[i].c_str()) >= 0;
    // Bounded as every call is: a zero timeout is the one Bound() set.
    return built && c.close_container(call) >= 0 &&
           c.call(session.Connection().Get(), call, 0, reply.Error(), reply.Out()) >= 0;
}

// mpv's MPRIS plugin answers Shuffle but does nothing when it is set: its shuffle is not
// offered through it (mpv's own socket serves it).
bool ShuffleWorks(const std::string& service) {
    const std::string broken = std::string(kServicePrefix) + "mpv";
    return service != broken && !StartsWith(service, (broken + ".").c_str());
}

// Fills `queue` from the MPRIS object of the session's player. 0, or -1 when it offers none of
// it.
int FillMprisQueue(PlayerSession& session, PlayerQueue& queue, bool withList) {
    const BusClient& c = session.Client();
    Bus& bus = session.Connection();
    PlayerQueue read;
    int shuffle = 0;
    {
        Reply reply(c);
        read.canShuffle =
            ShuffleWorks(session.Service()) && bus.Bound() &&
            c.get_property_trivial(bus.Get(), session.Service().c_str(), kObjectPath,
                                   kPlayerInterface, "Shuffle", reply.Error(), 'b', &shuffle) >= 0;
        read.shuffle = read.canShuffle && shuffle != 0;
    }
    {
        Reply reply(c);
        const char* loop = nullptr;
        if (bus.Bound() &&
            session.Call(reply, kPropertiesInterface, "Get", "ss", kPlayerInterface,
                         "LoopStatus") &&
            c.enter_container(reply.Get(), 'v', "s") > 0 &&
            c.read_basic(reply.Get(), 's', &loop) > 0) {
            read.canRepeat = true;
            read.repeat = std::strcmp(loop, "None") != 0;
        }
    }
    std::vector<std::string> ids;
    if (ReadTracks(session, ids) && !ids.empty()) {
        // No addition through TrackList.AddTrack. Tried with Debian 12's VLC (3.0.24) on a
        // private bus: AddTrack(url, after, false) is taken and VLC places the track right
        // after `after` (NoTrack: at the very start, not the end), and a url percent-encoded
        // from a name with spaces, "%", "#", "?" and non-ASCII arrives intact. But its Tracks
        // stay as they were until the playing track changes: unchanged 10 s after the call and
        // after a Seek and a set of LoopStatus and Shuffle; GetTracksMetadata knows only those
        // ids; TrackListReplaced is never sent, and TrackAdded goes out 4 to 170 ms after the
        // call under the interface name "MediaPlayer2.TrackList". So an addition at the
        // end, which needs the last track's id, lands before the one added just before it
        // while the same track plays; and the list shown, and a jump or a removal by its
        // index, would miss what was added. Not offered, so the play form keeps its bytes
        // with VLC.
        read.canRemove = read.hasList = true;
        read.count = static_cast<long long>(ids.size());
        const std::string current = CurrentTrack(session);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (ids[i] == current)
                read.current = static_cast<long long>(i);
        }
    }
    if (withList && read.hasList) {
        Reply reply(c);
        std::vector<TrackMetadata> tracks;
        if (!bus.Bound() || !CallTracksMetadata(session, ids, reply))
            return -1;
        ReplyReader reader(c, reply.Get());
        if (!ReadTracksMetadata(reader, tracks) || tracks.size() != ids.size())
            return -1;
        for (const TrackMetadata& track : tracks) {
            read.paths.push_back(TextFromHost(FileOfUrl(track.url)));
            read.titles.push_back(TextFromUtf8(track.title));
        }
    }
    if (!read.canShuffle && !read.canRepeat && !read.hasList)
        return -1;
    queue = std::move(read);
    return 0;
}

}  // namespace

int AskMprisQueue(const std::string& playerClass, PlayerQueue& queue, bool withList) {
    queue = PlayerQueue();
    PlayerSession session;
    if (!session.OpenClass(playerClass))
        return -1;
    return FillMprisQueue(session, queue, withList);
}

int AskNowPlayingAndMprisQueue(PlayerHandle player, const std::string& playerClass,
                               NowPlaying& playing, PlayerQueue& queue) {
    playing = NowPlaying();
    queue = PlayerQueue();
    PlayerSession session;
    if (player == kNoPlayer || !session.OpenPlayer(player, playerClass) ||
        AskService(session, playing) != 0)
        return -1;
    FillMprisQueue(session, queue, true);
    return 0;
}

namespace {

// Calls `method` of the TrackList on the id of entry `index` of its Tracks.
int OnTrack(const std::string& playerClass, const char* method, long long index) {
    PlayerSession session;
    std::vector<std::string> ids;
    if (index < 0 || !session.OpenClass(playerClass) || !ReadTracks(session, ids) ||
        index >= static_cast<long long>(ids.size()) || !session.Connection().Bound())
        return -1;
    return session.Command(kTrackListInterface, method, "o",
                           ids[static_cast<std::size_t>(index)].c_str());
}

}  // namespace

int RemoveMprisTrack(const std::string& playerClass, long long index) {
    return OnTrack(playerClass, "RemoveTrack", index);
}

int PlayMprisTrack(const std::string& playerClass, long long index) {
    return OnTrack(playerClass, "GoTo", index);
}

int SetMprisShuffle(const std::string& playerClass, bool on) {
    PlayerSession session;
    if (!session.OpenClass(playerClass) || !ShuffleWorks(session.Service()))
        return -1;
    Reply set(session.Client());
    return session.Client().set_property(session.Connection().Get(), session.Service().c_str(),
                                         kObjectPath, kPlayerInterface, "Shuffle", set.Error(), "b",
                                         on ? 1 : 0) < 0
               ? -1
               : 0;
}

int SetMprisLoop(const std::string& playerClass, bool on) {
    PlayerSession session;
    if (!session.OpenClass(playerClass))
        return -1;
    Reply set(session.Client());
    return session.Client().set_property(session.Connection().Get(), session.Service().c_str(),
                                         kObjectPath, kPlayerInterface, "LoopStatus", set.Error(),
                                         "s", on ? "Playlist" : "None") < 0
               ? -1
               : 0;
}
