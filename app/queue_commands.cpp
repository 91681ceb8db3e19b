// The queue's commands: additions to what plays, removal, shuffle and repeat, all in the
// running player's own list (player/queue.h), which tunlet.m3u8 then follows.
#include <climits>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/play.h"
#include "app/play_list.h"
#include "app/program.h"
#include "app/said.h"
#include "os/full_path.h"
#include "player/queue.h"

namespace {

// How many entries the recorded list holds; -1 when there is none.
long long RecordedCount() {
    PlayList list;
    return list.Read() ? static_cast<long long>(list.Size()) : -1;
}

// Records the player's list as it is now in tunlet.m3u8, so that a new start plays what was
// queued. Left as it was while the player still holds the list file itself as an entry (mpv
// just started on it): that list would name itself.
void RecordPlayersList() {
    PlayerQueue queue;
    if (AskQueue(g_work.playerClass, queue, true) != 0 || !queue.hasList || queue.paths.empty())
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

// Follows a change of the player's list in tunlet.m3u8: the same edit, where the recorded
// list was the player's (as long as it, `countBefore`, before the change), else the player's
// whole list as it now is. A player that tells no list (countBefore -1) only appends.
void FollowEdit(long long countBefore, long long at, std::size_t removed,
                const std::vector<std::string>& added) {
    if (countBefore < 0) {
        EditPlayList(static_cast<std::size_t>(-1), 0, added);
        return;
    }
    if (RecordedCount() == countBefore && at >= 0) {
        EditPlayList(static_cast<std::size_t>(at), removed, added);
        return;
    }
    RecordPlayersList();
}

// Adds the play form's choice; each failure is said (app/said.h), and then neither the player's
// list nor tunlet.m3u8 changes.
int Enqueue(bool next) {
    std::vector<std::string> paths;
    long long countBefore = -1;
    long long placedAt = -1;
    // ChosenFiles says nothing selected and a folder without files itself; what else it refuses
    // is an entry that names no file to play.
    if (ChosenFiles(paths) != 0) {
        SayRefusedChoice();
        return -1;
    }
    // A player that cannot take them refuses AddToQueue itself.
    if (AddToQueue(g_work.playerClass, paths, next, &countBefore, &placedAt) != 0) {
        SayPlayerDidNotTake();
        return -1;
    }
    FollowEdit(countBefore, placedAt, 0, paths);
    return 0;
}

// Turns a toggle of the player to the other state than the one it reports; a player that does
// not take it is said.
int Toggle(bool PlayerQueue::*can, bool PlayerQueue::*state, int (*set)(const std::string&, bool)) {
    PlayerQueue queue;
    if (AskQueue(g_work.playerClass, queue, false) != 0 || !(queue.*can) ||
        set(g_work.playerClass, !(queue.*state)) != 0) {
        SayPlayerDidNotTake();
        return -1;
    }
    return 0;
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
    PlayerQueue queue;
    if (!FormNumber("AT", 0, LLONG_MAX, at)) {
        SayNotInList();
        return -1;
    }
    if (AskQueue(g_work.playerClass, queue, false) != 0 || !queue.canRemove) {
        SayPlayerDidNotTake();
        return -1;
    }
    // The length the player told: an index past it is no entry, whatever the player answers.
    if (queue.count >= 0 && at >= queue.count) {
        SayNotInList();
        return -1;
    }
    if (RemoveFromQueue(g_work.playerClass, at) != 0) {
        SayPlayerDidNotTake();
        return -1;
    }
    FollowEdit(queue.count, at, 1, std::vector<std::string>());
    return 0;
}

int DoShuffle() {
    if (Toggle(&PlayerQueue::canShuffle, &PlayerQueue::shuffle, SetShuffle) != 0)
        return -1;
    RecordPlayersList();
    return 0;
}

int DoRepeat() {
    return Toggle(&PlayerQueue::canRepeat, &PlayerQueue::repeat, SetRepeat);
}
