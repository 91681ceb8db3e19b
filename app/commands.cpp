#include "app/commands.h"

#include "app/program.h"
#include "player/player.h"
#include "player/transport.h"

namespace {

// Stores the form field `field` as the setting `key`, exactly as decoded. 1 when the field is
// absent, 0 otherwise (whether or not the store took the value).
int StoreField(const char* field, const char* key) {
    const char* value = g_html.GetFormValue(field);
    if (!value)
        return 1;
    StoreSetting(key, value);
    return 0;
}

int SendToPlayer(TransportCommand command) {
    return SendTransportCommand(g_work.playerClass, command);
}

}  // namespace

int DoStop() {
    PlayerHandle player = FindPlayer(g_work.playerClass);
    if (player == kNoPlayer)
        return 0;
    return ClosePlayer(player) != 0 ? 1 : 0;
}

int DoChange() {
    // A folder outside the rootFolder, if one is set, is not stored.
    const char* folder = g_html.GetFormValue("CFOLDER");
    if (folder && !MayReach(folder))
        return 0;
    int result = StoreField("CFOLDER", "currentFolder");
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
