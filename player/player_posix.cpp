#include "player/player.h"

// Placeholders until the player interface is built.
PlayerHandle FindPlayer() {
    return kNoPlayer;
}
int ClosePlayer(PlayerHandle) {
    return 0;
}
int StartPlayer(const std::string&, const std::vector<std::string>&) {
    return -1;
}
