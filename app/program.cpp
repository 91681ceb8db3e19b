#include "app/program.h"

// Same translation unit, so the response object is constructed first and destroyed last.
CHtmlOut g_html;
CIniFile g_ini;

WorkingSettings g_work;

const char* const kIniPath = "tunlet.ini";
const char* const kIniLockPath = "tunlet.ini.lock";
const char* const kPlaylistPath = "tunlet.m3u8";
const char* const kSection = "tunlet";

namespace {

std::string SettingOr(const char* key, const char* fallback) {
    const char* value = g_ini.Get(kSection, key);
    return *value ? value : fallback;
}

}  // namespace

void RefetchCurrentFolder() {
    g_work.currentFolder = SettingOr("currentFolder", kDefaultFolder);
}

void DeriveWorkingSettings() {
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
