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
#include "player/transport.h"

namespace {

const char* const kObjectPath = "/org/mpris/MediaPlayer2";
const char* const kPlayerInterface = "org.mpris.MediaPlayer2.Player";
const char* const kTrackListInterface = "org.mpris.MediaPlayer2.TrackList";
const char* const kServicePrefix = "org.mpris.MediaPlayer2.";
const char* const kBusService = "org.freedesktop.DBus";
const char* const kBusPath = "/org/freedesktop/DBus";

// The bus client, opened at run time: linked into the program, its library and the five it
// needs would be loaded at every start, and most requests find no player to talk to.
struct BusClient {
    decltype(&sd_bus_open_user) open_user;
    decltype(&sd_bus_close_unref) close_unref;
    decltype(&sd_bus_process) process;
    decltype(&sd_bus_wait) wait;
    decltype(&sd_bus_is_ready) is_ready;
    decltype(&sd_bus_set_method_call_timeout) set_method_call_timeout;
    decltype(&sd_bus_call_method) call_method;
    decltype(&sd_bus_get_property_trivial) get_property_trivial;
    decltype(&sd_bus_set_property) set_property;
    decltype(&sd_bus_message_unref) message_unref;
    decltype(&sd_bus_message_read_basic) read_basic;
    decltype(&sd_bus_message_enter_container) enter_container;
    decltype(&sd_bus_message_exit_container) exit_container;
    decltype(&sd_bus_message_peek_type) peek_type;
    decltype(&sd_bus_message_skip) skip;
    decltype(&sd_bus_error_free) error_free;
};

template <typename Function>
bool Bind(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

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
    BusClient& c = client;
    const bool bound = Bind(library, "sd_bus_open_user", c.open_user) &&
                       Bind(library, "sd_bus_close_unref", c.close_unref) &&
                       Bind(library, "sd_bus_process", c.process) &&
                       Bind(library, "sd_bus_wait", c.wait) &&
                       Bind(library, "sd_bus_is_ready", c.is_ready) &&
                       Bind(library, "sd_bus_set_method_call_timeout", c.set_method_call_timeout) &&
                       Bind(library, "sd_bus_call_method", c.call_method) &&
                       Bind(library, "sd_bus_get_property_trivial", c.get_property_trivial) &&
                       Bind(library, "sd_bus_set_property", c.set_property) &&
                       Bind(library, "sd_bus_message_unref", c.message_unref) &&
                       Bind(library, "sd_bus_message_read_basic", c.read_basic) &&
                       Bind(library, "sd_bus_message_enter_container", c.enter_container) &&
                       Bind(library, "sd_bus_message_exit_container", c.exit_container) &&
                       Bind(library, "sd_bus_message_peek_type", c.peek_type) &&
                       Bind(library, "sd_bus_message_skip", c.skip) &&
                       Bind(library, "sd_bus_error_free", c.error_free);
    if (!bound)
        return nullptr;  // the library stays loaded; the process ends soon
    state = 1;
    return &client;
}

// Whether `value` is a number at all (no infinity, no NaN); written out here rather than taken
// from the math library, which the program would then load at every start.
bool IsFinite(double value) {
    return value == value && value - value == 0;
}

std::uint64_t NowMicroseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// The time left of the process's budget on the bus, in microseconds; 0 once it is spent. The
// budget starts with the first look at the bus.
std::uint64_t RemainingMicroseconds() {
    static const std::uint64_t deadline =
        NowMicroseconds() + static_cast<std::uint64_t>(kTransportBudgetMilliseconds) * 1000u;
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

bool EqualCaseBlind(const std::string& a, std::size_t at, std::size_t length,
                    const std::string& b) {
    if (length != b.size())
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (FoldAscii(static_cast<unsigned char>(a[at + i])) !=
            FoldAscii(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Whether `name` is "<prefix><class>" or "<prefix><class>.<anything>", letters in any case.
bool NamedForClass(const std::string& name, const std::string& hostClass) {
    const std::size_t start = std::strlen(kServicePrefix);
    const std::size_t dot = name.find('.', start);
    const std::size_t end = dot == std::string::npos ? name.size() : dot;
    return !hostClass.empty() && EqualCaseBlind(name, start, end - start, hostClass);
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

// The bus client, a connection and the service of the running player of a class, found as
// ConnectToClass finds it.
class ClassSession {
public:
    // False when there is no bus client, no bus or no such player within the budget; true also
    // bounds the next call.
    bool Open(const std::string& playerClass) {
        const BusClient* client = LoadBusClient();
        if (!client)
            return false;
        m_bus.emplace(*client);
        return ConnectToClass(playerClass, *m_bus, m_service);
    }
    Bus& Connection() { return *m_bus; }
    const std::string& Service() const { return m_service; }

private:
    std::optional<Bus> m_bus;
    std::string m_service;
};

// Reads a variant holding one value of basic type `type` into `value`; any other variant is
// skipped. False when the message is malformed.
bool ReadVariant(const BusClient& c, sd_bus_message* m, char type, void* value, bool& read) {
    char kind = 0;
    const char* contents = nullptr;
    read = false;
    if (c.peek_type(m, &kind, &contents) <= 0 || kind != 'v')
        return false;
    if (contents && contents[0] == type && contents[1] == '\0') {
        if (c.enter_container(m, 'v', contents) <= 0 || c.read_basic(m, type, value) <= 0 ||
            c.exit_container(m) < 0)
            return false;
        read = true;
        return true;
    }
    return c.skip(m, "v") >= 0;
}

// A whole number of a variant that holds any integer type; skipped otherwise.
bool ReadIntegerVariant(const BusClient& c, sd_bus_message* m, long long& value) {
    char kind = 0;
    const char* contents = nullptr;
    if (c.peek_type(m, &kind, &contents) <= 0 || kind != 'v' || !contents)
        return false;
    const char type = contents[1] == '\0' ? contents[0] : '\0';
    union {
        std::int64_t x;
        std::uint64_t t;
        std::int32_t i;
        std::uint32_t u;
    } number;
    if (std::strchr("xtiu", type) == nullptr || type == '\0')
        return c.skip(m, "v") >= 0;
    if (c.enter_container(m, 'v', contents) <= 0 || c.read_basic(m, type, &number) <= 0 ||
        c.exit_container(m) < 0)
        return false;
    switch (type) {
        case 'x':
            value = number.x;
            break;
        case 't':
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

// The last path segment of a URL, its %XX escapes decoded (UTF-8 as it stands).
std::string FileNameOfUrl(const std::string& url) {
    std::size_t end = url.find_first_of("?#");
    if (end == std::string::npos)
        end = url.size();
    std::size_t start = url.rfind('/', end == 0 ? 0 : end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    std::string name;
    for (std::size_t i = start; i < end; ++i) {
        auto hex = [](char h) {
            return h >= '0' && h <= '9'   ? h - '0'
                   : h >= 'a' && h <= 'f' ? h - 'a' + 10
                   : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                          : -1;
        };
        if (url[i] == '%' && i + 2 < end && hex(url[i + 1]) >= 0 && hex(url[i + 2]) >= 0) {
            name += static_cast<char>(hex(url[i + 1]) * 16 + hex(url[i + 2]));
            i += 2;
        } else {
            name += url[i];
        }
    }
    return name;
}

// Walks the entries of the a{sv} dictionary whose array the caller has just entered: reads each
// key and hands it to `onEntry`, which must read or skip the entry's variant and answer whether
// it could. Stops at the array's end (true) or at the first malformed entry or failed onEntry
// (false); the array itself is left for the caller to exit.
template <typename OnEntry>
bool ReadDictEntries(const BusClient& c, sd_bus_message* m, OnEntry onEntry) {
    for (;;) {
        const int entered = c.enter_container(m, 'e', "sv");
        if (entered < 0)
            return false;
        if (entered == 0)
            return true;
        const char* key = nullptr;
        if (c.read_basic(m, 's', &key) <= 0)
            return false;
        if (!onEntry(key) || c.exit_container(m) < 0)
            return false;
    }
}

// The track's metadata (a{sv} inside the variant at the read position). Texts stay UTF-8.
bool ReadMetadata(const BusClient& c, sd_bus_message* m, std::string& artists, std::string& title,
                  std::string& url, std::string& artUrl, long long& lengthMicroseconds) {
    char kind = 0;
    const char* contents = nullptr;
    if (c.peek_type(m, &kind, &contents) <= 0 || kind != 'v')
        return false;
    if (!contents || std::strcmp(contents, "a{sv}") != 0)
        return c.skip(m, "v") >= 0;
    if (c.enter_container(m, 'v', contents) <= 0 || c.enter_container(m, 'a', "{sv}") <= 0)
        return false;
    const bool entries = ReadDictEntries(c, m, [&](const char* key) {
        bool ok = true;
        bool read = false;
        const char* text = nullptr;
        if (std::strcmp(key, "xesam:title") == 0) {
            ok = ReadVariant(c, m, 's', &text, read);
            if (read)
                title = text;
        } else if (std::strcmp(key, "xesam:url") == 0) {
            ok = ReadVariant(c, m, 's', &text, read);
            if (read)
                url = text;
        } else if (std::strcmp(key, "mpris:artUrl") == 0) {
            ok = ReadVariant(c, m, 's', &text, read);
            if (read)
                artUrl = text;
        } else if (std::strcmp(key, "mpris:length") == 0) {
            ok = ReadIntegerVariant(c, m, lengthMicroseconds);
        } else if (std::strcmp(key, "xesam:artist") == 0) {
            if (c.peek_type(m, &kind, &contents) <= 0)
                return false;
            if (contents && std::strcmp(contents, "as") == 0) {
                if (c.enter_container(m, 'v', "as") <= 0 || c.enter_container(m, 'a', "s") <= 0)
                    return false;
                while (c.read_basic(m, 's', &text) > 0) {
                    if (!artists.empty())
                        artists += ", ";
                    artists += text;
                }
                ok = c.exit_container(m) >= 0 && c.exit_container(m) >= 0;
            } else {
                ok = c.skip(m, "v") >= 0;
            }
        } else {
            ok = c.skip(m, "v") >= 0;
        }
        return ok;
    });
    return entries && c.exit_container(m) >= 0 && c.exit_container(m) >= 0;
}

bool ReadPlayerProperties(const BusClient& c, sd_bus_message* m, NowPlaying& playing) {
    std::string artists, title, url, artUrl;
    long long length = -1;
    long long position = -1;
    double volume = -1;
    if (c.enter_container(m, 'a', "{sv}") <= 0)
        return false;
    const bool entries = ReadDictEntries(c, m, [&](const char* key) {
        bool ok = true;
        bool read = false;
        if (std::strcmp(key, "PlaybackStatus") == 0) {
            const char* status = nullptr;
            ok = ReadVariant(c, m, 's', &status, read);
            if (read) {
                playing.state = std::strcmp(status, "Playing") == 0   ? NowPlaying::State::kPlaying
                                : std::strcmp(status, "Paused") == 0  ? NowPlaying::State::kPaused
                                : std::strcmp(status, "Stopped") == 0 ? NowPlaying::State::kStopped
                                                                      : NowPlaying::State::kUnknown;
            }
        } else if (std::strcmp(key, "Position") == 0) {
            ok = ReadIntegerVariant(c, m, position);
        } else if (std::strcmp(key, "Volume") == 0) {
            ok = ReadVariant(c, m, 'd', &volume, read);
        } else if (std::strcmp(key, "CanSeek") == 0) {
            int canSeek = 0;
            ok = ReadVariant(c, m, 'b', &canSeek, read);
            playing.canSeek = read && canSeek != 0;
        } else if (std::strcmp(key, "Metadata") == 0) {
            ok = ReadMetadata(c, m, artists, title, url, artUrl, length);
        } else {
            ok = c.skip(m, "v") >= 0;
        }
        return ok;
    });
    if (!entries)
        return false;
    if (title.empty() && !url.empty())
        title = FileNameOfUrl(url);
    playing.artists = TextFromHost(artists);
    playing.title = TextFromHost(title);
    playing.url = url;
    playing.artUrl = artUrl;
    if (position >= 0)
        playing.positionMilliseconds = position / 1000;
    if (length >= 0)
        playing.lengthMilliseconds = length / 1000;
    if (volume >= 0 && IsFinite(volume) && volume < 1000)
        playing.volumePercent = static_cast<int>(volume * 100 + 0.5);
    return true;
}

// The new volume for a step of `step` from `volume`: a tenth of the whole, within 0 and 1,
// and a volume already past the whole is not lowered by a step up.
double SteppedVolume(double volume, double step) {
    double stepped = volume + step;
    if (step > 0 && volume >= 1)
        return volume;
    stepped = stepped > 1 ? 1 : stepped < 0 ? 0 : stepped;
    // Held to a thousandth, so ten steps from a whole tenth land on whole tenths.
    return static_cast<double>(static_cast<long long>(stepped * 1000 + 0.5)) / 1000;
}

// Fills `playing` from the player properties of `service`. 0, or -1 when the call or its
// answer fails.
int AskService(Bus& bus, const std::string& service, NowPlaying& playing) {
    const BusClient& c = bus.Client();
    Reply reply(c);
    NowPlaying told;
    if (c.call_method(bus.Get(), service.c_str(), kObjectPath, "org.freedesktop.DBus.Properties",
                      "GetAll", reply.Error(), reply.Out(), "s", kPlayerInterface) < 0 ||
        !ReadPlayerProperties(c, reply.Get(), told))
        return -1;
    playing = told;
    return 0;
}

}  // namespace

int SendTransportCommand(const std::string& playerClass, TransportCommand command) {
    if (playerClass.empty())
        return -1;
    ClassSession session;
    if (!session.Open(playerClass))
        return -1;
    Bus& bus = session.Connection();
    const BusClient& c = bus.Client();
    const std::string& service = session.Service();
    Reply reply(c);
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
            double volume = 0;
            if (c.get_property_trivial(bus.Get(), service.c_str(), kObjectPath, kPlayerInterface,
                                       "Volume", reply.Error(), 'd', &volume) < 0 ||
                !IsFinite(volume) || !bus.Bound())
                return -1;
            const double step = command == TransportCommand::kVolumeUp ? 0.1 : -0.1;
            const double stepped = SteppedVolume(volume, step);
            if (stepped == volume)
                return 0;
            Reply set(c);
            return c.set_property(bus.Get(), service.c_str(), kObjectPath, kPlayerInterface,
                                  "Volume", set.Error(), "d", stepped) < 0
                       ? -1
                       : 0;
        }
    }
    return c.call_method(bus.Get(), service.c_str(), kObjectPath, kPlayerInterface, method,
                         reply.Error(), reply.Out(), "") < 0
               ? -1
               : 0;
}

int AskNowPlaying(PlayerHandle player, const std::string& playerClass, NowPlaying& playing) {
    playing = NowPlaying();
    if (player == kNoPlayer)
        return -1;
    const BusClient* client = LoadBusClient();
    if (!client)
        return -1;
    const BusClient& c = *client;
    Bus bus(c);
    std::string service;
    if (!Connect(player, playerClass, bus, service) || !bus.Bound())
        return -1;
    return AskService(bus, service, playing);
}

int AskNowPlayingOfClass(const std::string& playerClass, NowPlaying& playing) {
    playing = NowPlaying();
    ClassSession session;
    if (!session.Open(playerClass))
        return -1;
    return AskService(session.Connection(), session.Service(), playing);
}

int SeekPlayer(const std::string& playerClass, long long seconds) {
    ClassSession session;
    if (!session.Open(playerClass))
        return -1;
    Bus& bus = session.Connection();
    const BusClient& c = bus.Client();
    const std::string& service = session.Service();
    Reply reply(c);
    const std::int64_t offset = static_cast<std::int64_t>(seconds) * 1000000;
    return c.call_method(bus.Get(), service.c_str(), kObjectPath, kPlayerInterface, "Seek",
                         reply.Error(), reply.Out(), "x", offset) < 0
               ? -1
               : 0;
}

int JumpPlayer(const std::string& playerClass, long long index, long long listLength) {
    if (index < 0 || index >= listLength)
        return -1;
    ClassSession session;
    if (!session.Open(playerClass))
        return -1;
    Bus& bus = session.Connection();
    const BusClient& c = bus.Client();
    const std::string& service = session.Service();
    // The ids are the player's own: read from its list, never made up from a pattern. Players
    // send them as object paths, some as strings; GoTo takes an object path.
    std::string track;
    long long count = 0;
    {
        Reply reply(c);
        char kind = 0;
        const char* contents = nullptr;
        if (c.call_method(bus.Get(), service.c_str(), kObjectPath,
                          "org.freedesktop.DBus.Properties", "Get", reply.Error(), reply.Out(),
                          "ss", kTrackListInterface, "Tracks") < 0 ||
            c.peek_type(reply.Get(), &kind, &contents) <= 0 || kind != 'v' || !contents ||
            (std::strcmp(contents, "ao") != 0 && std::strcmp(contents, "as") != 0))
            return -1;
        const char signature[3] = {'a', contents[1], '\0'};
        const char type = contents[1];
        if (c.enter_container(reply.Get(), 'v', signature) <= 0 ||
            c.enter_container(reply.Get(), 'a', signature + 1) <= 0)
            return -1;
        const char* id = nullptr;
        int read = 0;
        while ((read = c.read_basic(reply.Get(), type, &id)) > 0) {
            if (count == index)
                track = id;
            ++count;
        }
        if (read < 0)
            return -1;
    }
    if (count != listLength || track.empty() || !bus.Bound())
        return -1;
    Reply reply(c);
    return c.call_method(bus.Get(), service.c_str(), kObjectPath, kTrackListInterface, "GoTo",
                         reply.Error(), reply.Out(), "o", track.c_str()) < 0
               ? -1
               : 0;
}
