// The player's list on Windows: not offered yet by any player's messages here.
#include "player/queue.h"

std::vector<std::string> QueueStartOptions(const std::string&) {
    return {};
}

int AskQueue(const std::string&, PlayerQueue& queue, bool) {
    queue = PlayerQueue();
    return -1;
}

int AddToQueue(const std::string&, const std::vector<std::string>&, bool) {
    return -1;
}

int RemoveFromQueue(const std::string&, long long) {
    return -1;
}

int PlayQueueEntry(const std::string&, long long) {
    return -1;
}

int SetShuffle(const std::string&, bool) {
    return -1;
}

int SetRepeat(const std::string&, bool) {
    return -1;
}
