#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/play.h"
#include "app/play_list.h"
#include "app/program.h"
#include "app/said.h"
#include "os/file_replace.h"
#include "os/full_path.h"
#include "player/player.h"
#include "player/queue.h"
#include "player/transport.h"

namespace {

// How far one seek may move, in seconds either way.
const long long kMostSeekSeconds = 3600;

}  // namespace

int DoSeek() {
    long long seconds = 0;
    if (!FormNumber("BY", -kMostSeekSeconds, kMostSeekSeconds, seconds))
        return -1;
    return SeekPlayer(g_work.playerClass, seconds);
}

int DoJump() {
    long long at = 0;
    if (!FormNumber("AT", 0, LLONG_MAX, at)) {
        SayNotInList();
        return -1;
    }
    // The list the screen showed is the player's own where it tells it (app/remote_page.cpp):
    // the same process plays that entry, nothing restarts.
    if (PlayQueueEntry(g_work.playerClass, at) == 0)
        return 0;
    PlayList list;
    const bool read = list.Read();
    // A list the player tells whose entries are played as recorded ones: the screen showed it
    // where it is not the recorded one, and its entry passes the same checks.
    std::vector<std::string_view> lines;
    for (std::size_t i = 0; i < list.Size(); ++i) lines.push_back(list.Line(i));
    PlayerQueue queue;
    if (AskQueue(g_work.playerClass, queue, true, &lines) == 0 && queue.jumpsAsRecorded &&
        !queue.sameAsRecorded) {
        if (at >= static_cast<long long>(queue.paths.size())) {
            SayNotInList();
            return -1;
        }
        if (!MayPlayPath(queue.paths[static_cast<std::size_t>(at)])) {
            SayRefusedChoice();
            return -1;
        }
        if (JumpPlayer(g_work.playerClass, at, queue.count) != 0) {
            SayPlayerDidNotTake();
            return -1;
        }
        return 0;
    }
    if (!read || at >= static_cast<long long>(list.Size())) {
        SayNotInList();
        return -1;
    }
    // The recorded entry no longer names a file to play (moved, deleted, made a folder).
    if (!list.Playable(static_cast<std::size_t>(at))) {
        SayRefusedChoice();
        return -1;
    }
    const long long length = static_cast<long long>(list.Size());
    if (JumpPlayer(g_work.playerClass, at, length) == 0)
        return 0;

    std::vector<std::string> arguments = StartArgumentList(g_work.playerPath, g_work.playerOptions);
    // A player that can be told where to begin gets the whole list, so that "previous" goes
    // back from the entry and its list is the one the screen shows; its place counts only the
    // playable entries before it, as those are what it gets.
    std::vector<std::string> whole;
    std::size_t place = 0;
    for (std::size_t i = 0; i < list.Size(); ++i) {
        if (!list.Playable(i))
            continue;
        if (i < static_cast<std::size_t>(at))
            ++place;
        whole.push_back(list.Path(i));
    }
    if (IsMpvProgram(g_work.playerPath) &&
        arguments.size() + 1 + whole.size() + 1 <= kArgumentSlots) {
        arguments.push_back("--playlist-start=" + std::to_string(place));
        arguments.insert(arguments.end(), whole.begin(), whole.end());
        return StartForControl(arguments);
    }
    const std::vector<std::string> rest(whole.begin() + static_cast<std::ptrdiff_t>(place),
                                        whole.end());
    // Room for the entries and the null after them; otherwise the rest goes as one list file,
    // so that none of it is cut off.
    if (arguments.size() + rest.size() + 1 <= kArgumentSlots) {
        arguments.insert(arguments.end(), rest.begin(), rest.end());
    } else {
        std::string tailPath;
        if (arguments.size() + 2 > kArgumentSlots ||
            GetFullPath(kTailPlaylistPath, tailPath) != 0 ||
            ReplaceFileContents(kTailPlaylistPath, PlayListText(rest)) != 0)
            return -1;
        arguments.push_back(tailPath);
    }
    return StartForControl(arguments);
}
