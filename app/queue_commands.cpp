// The queue's commands: additions to what plays, removal, shuffle and repeat, all in the
// running player's own list (player/queue.h), which tunlet.m3u8 then follows.
#include <climits>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/play.h"
#include "app/play_list.h"
#include "app/program.h"
#include "os/full_path.h"
#include "player/queue.h"

namespace {

// Records the player's list as it is now in tunlet.m3u8, so that a new start plays what was
// queued; from a player that does not tell its list, the recorded list gains `added` at its
// end (an addition is all such a player takes). Left as it was while the player still holds
// the list file itself as an entry (mpv just started on it): that list would name itself.
void FollowQueue(const std::vector<std::string>& added = std::vector<std::string>()) {
    PlayerQueue queue;
    if (AskQueue(g_work.playerClass, queue, true) != 0)
        return;
    if (!queue.hasList) {
        if (!added.empty())
            AppendToPlayList(added);
        return;
    }
    if (queue.paths.empty())
        return;
    std::string listPath;
    if (GetFullPath(kPlaylistPath, listPath) != 0)
        return;
    for (const std::string& path : queue.paths) {
        if (path.empty() || path == listPath)
            return;
    }
    RecordPlayList(queue.paths);
}

int Enqueue(bool next) {
    std::vector<std::string> paths;
    if (ChosenFiles(paths) != 0 || AddToQueue(g_work.playerClass, paths, next) != 0)
        return -1;
    FollowQueue(paths);
    return 0;
}

// Turns a toggle of the player to the other state than the one it reports.
int Toggle(bool PlayerQueue::*can, bool PlayerQueue::*state, int (*set)(const std::string&, bool)) {
    PlayerQueue queue;
    if (AskQueue(g_work.playerClass, queue, false) != 0 || !(queue.*can))
        return -1;
    return set(g_work.playerClass, !(queue.*state));
}

}  // namespace

int DoAdd() {
    return Enqueue(false);
}

int DoPlayNext() {
    return Enqueue(true);
}

int DoRemove() {
    long long at = 0;
    if (!FormNumber("AT", 0, LLONG_MAX, at) || RemoveFromQueue(g_work.playerClass, at) != 0)
        return -1;
    FollowQueue();
    return 0;
}

int DoShuffle() {
    if (Toggle(&PlayerQueue::canShuffle, &PlayerQueue::shuffle, SetShuffle) != 0)
        return -1;
    FollowQueue();
    return 0;
}

int DoRepeat() {
    return Toggle(&PlayerQueue::canRepeat, &PlayerQueue::repeat, SetRepeat);
}
