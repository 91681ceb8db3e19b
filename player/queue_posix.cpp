// The player's list on POSIX: mpv's JSON IPC (player/mpv_ipc.h) over a local socket
// (os/local_socket.h), else MPRIS (player/mpris_queue.h).
#include <limits.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <string_view>
#include <vector>

#include "os/ascii.h"
#include "os/codepage.h"
#include "os/local_socket.h"
#include "os/process_start.h"
#include "player/mpris_queue.h"
#include "player/mpv_ipc.h"
#include "player/player.h"
#include "player/queue.h"

namespace {

// How many entries between the first and the last are compared with the recorded list.
const long long kListSample = 16;

// The socket's name in the runtime folder: tunlet's own, the same for every request.
const char* const kSocketName = "/tunlet-mpv.sock";

long long NowMilliseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// What is left of the process's budget, in milliseconds; it starts with the first call.
int RemainingMilliseconds() {
    static const long long deadline = NowMilliseconds() + kQueueBudgetMilliseconds;
    const long long left = deadline - NowMilliseconds();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The socket's path, or empty without an absolute $XDG_RUNTIME_DIR.
std::string SocketPath() {
    const char* folder = getenv("XDG_RUNTIME_DIR");
    if (!folder || folder[0] != '/')
        return std::string();
    return std::string(folder) + kSocketName;
}

// One conversation with the running mpv of a class.
class Mpv {
public:
    // Connects to the socket and checks that the running player of `playerClass` is at its
    // other end. False otherwise.
    bool Open(const std::string& playerClass) {
        const std::string path = SocketPath();
        const int budget = RemainingMilliseconds();
        if (path.empty() || budget == 0 || m_socket.Connect(path, budget) != 0)
            return false;
        const long peer = m_socket.PeerProcess();
        return peer == 0 || IsPlayerOf(static_cast<PlayerHandle>(peer), playerClass);
    }

    // Sends the commands of `batch` in one write and reads their answers, which mpv gives in
    // order: `answers[i]` the data of command i, `done[i]` whether mpv did it. False when the
    // connection failed (garbage, a close, nothing in time) before every answer came.
    bool CallAll(const std::vector<std::vector<std::string>>& batch,
                 std::vector<JsonValue>& answers, std::vector<bool>& done) {
        const long long first = m_lastId + 1;
        std::string lines;
        for (const std::vector<std::string>& words : batch)
            lines += MpvCommandLine(words, ++m_lastId);
        answers.assign(batch.size(), JsonValue());
        done.assign(batch.size(), false);
        if (m_socket.Send(lines) != 0)
            return false;
        std::string line;
        for (std::size_t i = 0; i < batch.size();) {
            if (m_socket.ReadLine(line, kMostMpvLineBytes) != 0)
                return false;
            switch (ReadMpvReply(line, first + static_cast<long long>(i), answers[i])) {
                case MpvReply::kOther:
                    continue;
                case MpvReply::kSuccess:
                    done[i++] = true;
                    break;
                case MpvReply::kRefused:
                    ++i;
                    break;
                case MpvReply::kGarbage:
                    return false;
            }
        }
        return true;
    }

    // Sends one command and reads its answer into `data`. False when mpv refused it, answered
    // garbage or nothing in time.
    bool Call(const std::vector<std::string>& words, JsonValue& data) {
        std::vector<JsonValue> answers;
        std::vector<bool> done;
        if (!CallAll({words}, answers, done) || !done[0])
            return false;
        data = std::move(answers[0]);
        return true;
    }

    bool Call(const std::vector<std::string>& words) {
        JsonValue data;
        return Call(words, data);
    }

    bool Property(const char* name, JsonValue& data) {
        return Call({MpvWord("get_property"), MpvWord(name)}, data);
    }

    // A property that is a whole number, or -1 when it is none.
    long long Count(const char* name) {
        JsonValue data;
        if (!Property(name, data) || data.kind != JsonValue::Kind::kNumber || !data.isInteger)
            return -1;
        return data.integer;
    }

private:
    LocalSocket m_socket;
    long long m_lastId = 0;
};

}  // namespace

std::vector<std::string> QueueStartOptions(const std::string& playerPath) {
    const std::string socket = SocketPath();
    if (socket.empty() || !IsMpvProgram(playerPath))
        return {};
    return {"--input-ipc-server=" + TextFromHost(socket)};
}

namespace {

// AskQueue over mpv's socket; MPRIS after all unless `mpvAlone`.
int AskPlayer(const std::string& playerClass, PlayerQueue& queue, bool withList,
              const std::vector<std::string_view>* recorded, bool mpvAlone) {
    queue = PlayerQueue();
    Mpv mpv;
    if (!mpv.Open(playerClass))
        return mpvAlone ? -1 : AskMprisQueue(playerClass, queue, withList);
    std::vector<JsonValue> answers;
    std::vector<bool> done;
    const auto get = [](const std::string& name) {
        return std::vector<std::string>{MpvWord("get_property"), MpvWord(name)};
    };
    if (!mpv.CallAll(
            {get("shuffle"), get("loop-playlist"), get("playlist-count"), get("playlist-pos")},
            answers, done) ||
        !done[0] || !done[1] || !done[2] || !answers[2].isInteger)
        return -1;
    PlayerQueue read;
    read.canAdd = read.canPlayNext = read.canRemove = read.hasList = true;
    read.canShuffle = read.canRepeat = true;
    read.shuffle = MpvFlagIsOn(answers[0]);
    read.repeat = MpvFlagIsOn(answers[1]);
    const long long count = answers[2].integer;
    read.current =
        done[3] && answers[3].isInteger && answers[3].integer < count ? answers[3].integer : -1;
    read.count = count;
    if (withList && recorded && count > 0 && static_cast<long long>(recorded->size()) == count) {
        // A long list is not sent whole when it is the recorded one, as it is after every change
        // made here: the first, the last, the current entry and a sample between must agree.
        std::vector<long long> sample = {0, count - 1};
        if (read.current >= 0)
            sample.push_back(read.current);
        for (long long i = 1; i < kListSample; ++i) sample.push_back(count * i / kListSample);
        std::vector<std::vector<std::string>> batch;
        for (long long at : sample)
            batch.push_back(get("playlist/" + std::to_string(at) + "/filename"));
        if (!mpv.CallAll(batch, answers, done))
            return -1;
        bool same = true;
        for (std::size_t i = 0; i < sample.size() && same; ++i) {
            same = done[i] && answers[i].kind == JsonValue::Kind::kString &&
                   answers[i].text == (*recorded)[static_cast<std::size_t>(sample[i])];
        }
        if (same) {
            read.sameAsRecorded = true;
            queue = std::move(read);
            return 0;
        }
    }
    if (withList) {
        JsonValue list;
        std::vector<MpvEntry> entries;
        long long current = -1;
        if (!mpv.Property("playlist", list) || !ReadMpvPlaylist(list, entries, current))
            return -1;
        read.current = current;
        read.count = static_cast<long long>(entries.size());
        for (const MpvEntry& entry : entries) {
            read.paths.push_back(TextFromHost(entry.filename));
            read.titles.push_back(TextFromUtf8(entry.title));
        }
    }
    queue = std::move(read);
    return 0;
}

}  // namespace

int AskQueue(const std::string& playerClass, PlayerQueue& queue, bool withList,
             const std::vector<std::string_view>* recorded) {
    return AskPlayer(playerClass, queue, withList, recorded, false);
}

void AskNowPlayingAndQueue(PlayerHandle player, const std::string& playerClass, NowPlaying& playing,
                           bool& control, PlayerQueue& queue, bool& queues,
                           const std::vector<std::string_view>* recorded) {
    queues = AskPlayer(playerClass, queue, true, recorded, true) == 0;
    if (queues) {
        control = AskNowPlaying(player, playerClass, playing) == 0;
        return;
    }
    control = AskNowPlayingAndMprisQueue(player, playerClass, playing, queue) == 0;
    queues = control && (queue.canShuffle || queue.canRepeat || queue.hasList);
}

int AskAdditions(const std::string& playerClass, PlayerQueue& queue) {
    return AskPlayer(playerClass, queue, false, nullptr, true);
}

int AddToQueue(const std::string& playerClass, const std::vector<std::string>& paths, bool next,
               long long* countBefore, long long* placedAt) {
    Mpv mpv;
    if (paths.empty())
        return -1;
    if (!mpv.Open(playerClass))
        return -1;
    std::vector<JsonValue> answers;
    std::vector<bool> done;
    if (!mpv.CallAll({{MpvWord("get_property"), MpvWord("playlist-count")},
                      {MpvWord("get_property"), MpvWord("playlist-pos")}},
                     answers, done) ||
        !done[0] || !answers[0].isInteger || answers[0].integer < 0)
        return -1;
    const long long count = answers[0].integer;
    const long long playing = next && done[1] && answers[1].isInteger && answers[1].integer < count
                                  ? answers[1].integer
                                  : -1;
    // "append-play" starts the list again when it had played to its end.
    std::vector<std::vector<std::string>> batch;
    for (const std::string& path : paths)
        batch.push_back({MpvWord("loadfile"), MpvWord(HostFromText(path)), MpvWord("append-play")});
    if (next && playing >= 0) {
        for (long long i = 0; i < static_cast<long long>(paths.size()); ++i) {
            // Each before the entry now at that place: right after the one playing and the
            // ones put there before it.
            batch.push_back(
                {MpvWord("playlist-move"), MpvWord(count + i), MpvWord(playing + 1 + i)});
        }
    }
    if (!mpv.CallAll(batch, answers, done))
        return -1;
    for (const bool ok : done) {
        if (!ok)
            return -1;
    }
    if (countBefore)
        *countBefore = count;
    if (placedAt)
        *placedAt = next && playing >= 0 ? playing + 1 : count;
    return 0;
}

namespace {

// Runs the command `word` on entry `index` of the list, checked against its length first.
int OnEntry(const std::string& playerClass, const char* word, long long index,
            int (*otherwise)(const std::string&, long long)) {
    Mpv mpv;
    if (index < 0)
        return -1;
    if (!mpv.Open(playerClass))
        return otherwise(playerClass, index);
    const long long count = mpv.Count("playlist-count");
    if (index >= count)
        return -1;
    return mpv.Call({MpvWord(word), MpvWord(index)}) ? 0 : -1;
}

}  // namespace

int RemoveFromQueue(const std::string& playerClass, long long index) {
    return OnEntry(playerClass, "playlist-remove", index, RemoveMprisTrack);
}

int PlayQueueEntry(const std::string& playerClass, long long index) {
    return OnEntry(playerClass, "playlist-play-index", index, PlayMprisTrack);
}

int SetShuffle(const std::string& playerClass, bool on) {
    Mpv mpv;
    if (!mpv.Open(playerClass))
        return SetMprisShuffle(playerClass, on);
    // The shuffle property itself does not reorder a running list: it is the mark of the
    // state, the commands do the reordering.
    if (!mpv.Call({MpvWord(on ? "playlist-shuffle" : "playlist-unshuffle")}))
        return -1;
    return mpv.Call({MpvWord("set_property"), MpvWord("shuffle"), on ? "true" : "false"}) ? 0 : -1;
}

int SetRepeat(const std::string& playerClass, bool on) {
    Mpv mpv;
    if (!mpv.Open(playerClass))
        return SetMprisLoop(playerClass, on);
    return mpv.Call({MpvWord("set_property"), MpvWord("loop-playlist"), MpvWord(on ? "inf" : "no")})
               ? 0
               : -1;
}
