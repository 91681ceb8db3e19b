#include "app/program.h"

// Same translation unit, so the response object is constructed first and destroyed last.
CHtmlOut g_html;
CIniFile g_ini;

WorkingSettings g_work;

const char* const kIniPath = "tunlet.ini";
const char* const kIniLockPath = "tunlet.ini.lock";
const char* const kPlaylistPath = "tunlet.m3u8";
const char* const kTailPlaylistPath = "tunlet.m3u8.tail.m3u8";
const char* const kSection = "tunlet";

namespace {

std::string SettingOr(const char* key, const char* fallback) {
    const char* value = g_ini.Get(kSection, key);
    return *value ? value : fallback;
}

}  // namespace

bool MayReach(const std::string& path) {
    return g_work.rootFolder.empty() || g_work.root.Contains(path);
}

void RefetchCurrentFolder() {
    g_work.currentFolder = SettingOr("currentFolder", kDefaultFolder);
    if (!MayReach(g_work.currentFolder))
        g_work.currentFolder = g_work.rootFolder;
}

void DeriveWorkingSettings() {
    // Resolved before the current folder, which is judged by it; an unusable root leaves the
    // scope empty, so nothing at all may be reached.
    g_work.rootFolder = g_ini.Get(kSection, "rootFolder");
    if (!g_work.rootFolder.empty())
        g_work.root.Open(g_work.rootFolder);
    g_work.fixedPlayer = std::string(g_ini.Get(kSection, "fixedPlayer")) == "1";
    RefetchCurrentFolder();
    g_work.playerPath = SettingOr("ppath", kDefaultPlayerPath);
    g_work.playerClass = SettingOr("pclass", kDefaultPlayerClass);
    g_work.playerOptions = SettingOr("popt", "");
}

int StoreSetting(const char* key, const char* value) {
    int result = g_ini.Set(kSection, key, value);
    if (result != CIniFile::kStored)
        return result;
    return g_ini.Save(kIniPath);
}
