#include "app/commands.h"

#include "app/program.h"
#include "app/said.h"
#include "player/player.h"
#include "player/transport.h"

namespace {

// Stores the form field `field` as the setting `key`, exactly as decoded. -1 when the field is
// absent or the store did not take the value or save it.
int StoreField(const char* field, const char* key) {
    const char* value = g_html.GetFormValue(field);
    if (!value)
        return -1;
    return StoreSetting(key, value) == 0 ? 0 : -1;
}

int SendToPlayer(TransportCommand command) {
    if (SendTransportCommand(g_work.playerClass, command) == 0)
        return 0;
    SayFailed("no running player of the class " + g_work.playerClass + " takes commands");
    return -1;
}

}  // namespace

int DoStop() {
    PlayerHandle player = FindPlayer(g_work.playerClass);
    if (player == kNoPlayer || ClosePlayer(player) != 0)
        return 0;
    SayFailed("the player did not close");
    return -1;
}

int DoChange() {
    // A folder outside the rootFolder, if one is set, is not stored.
    const char* folder = g_html.GetFormValue("CFOLDER");
    if (folder && !MayReach(folder))
        return -1;
    const int result = StoreField("CFOLDER", "currentFolder");
    if (result == 0)
        RefetchCurrentFolder();
    return result;
}

int DoExt() {
    return StoreField("EXT", "extension");
}

int DoCfPath() {
    return StoreField("PATH", "ppath");
}

int DoCfOpt() {
    return StoreField("OPT", "popt");
}

int DoCfClass() {
    return StoreField("CLASS", "pclass");
}

int DoPause() {
    return SendToPlayer(TransportCommand::kPlayPause);
}

int DoNext() {
    return SendToPlayer(TransportCommand::kNext);
}

int DoPrev() {
    return SendToPlayer(TransportCommand::kPrevious);
}

int DoVolUp() {
    return SendToPlayer(TransportCommand::kVolumeUp);
}

int DoVolDown() {
    return SendToPlayer(TransportCommand::kVolumeDown);
}
