#include "app/program.h"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "app/said.h"
#include "html/accept_language.h"
#include "ini/hand_written_key.h"
#include "os/ascii.h"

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

std::vector<std::string> g_requestWords;

std::string SettingOr(const char* key, const char* fallback) {
    const char* value = g_ini.Get(kSection, key);
    return *value ? value : fallback;
}

}  // namespace

const std::vector<std::string>& RequestWords() {
    return g_requestWords;
}

void SetRequestWords(std::vector<std::string> words) {
    g_requestWords = std::move(words);
}

void ChooseResponseLanguage() {
    g_html.SetLanguage(
        ChooseLanguage(g_ini.Get(kSection, "language"), std::getenv("HTTP_ACCEPT_LANGUAGE")));
}

void AnswerPlainText(const char* status, Message sentence) {
    g_html.AddHeader(status);
    g_html.AddHeader("Content-type: text/plain; charset=Shift_JIS");
    g_html.Write(g_html.Text(sentence));
    g_html.Flush();
}

bool IsConfined() {
    return g_work.rootUnreadable || !g_work.rootFolder.empty();
}

bool MayReach(const std::string& path) {
    // A root that cannot be read confines to nothing.
    if (g_work.rootUnreadable)
        return false;
    return g_work.rootFolder.empty() || g_work.root.Contains(path);
}

void RefetchCurrentFolder() {
    g_work.currentFolder = SettingOr("currentFolder", kDefaultFolder);
    if (!g_work.rootFolder.empty() && !MayReach(g_work.currentFolder))
        g_work.currentFolder = g_work.rootFolder;
}

void DeriveWorkingSettings() {
    // Resolved before the current folder, which is judged by it; an unusable root leaves the
    // scope empty, so nothing at all may be reached.
    static const char* const kNames[] = {"rootFolder", "fixedPlayer"};
    HandWrittenKey keys[2];
    ReadHandWrittenKeys(kIniPath, kSection, kNames, keys, 2);
    const HandWrittenKey& root = keys[0];
    const HandWrittenKey& fixed = keys[1];

    // The store's own exact reading counts as well where this one finds nothing (a line
    // longer than the store's read piece is one line here, two there), so no reading of the
    // file leaves a protection off that the other one turns on.
    g_work.rootUnreadable = root.state == HandWrittenKey::State::kUnreadable;
    g_work.rootFolder = root.state == HandWrittenKey::State::kAbsent
                            ? g_ini.Get(kSection, "rootFolder")
                            : root.value;
    g_work.root.Open(std::string());  // holds nothing until a root is opened
    if (!g_work.rootFolder.empty())
        g_work.root.Open(g_work.rootFolder);
    // "1" fixes the player, "0" or nothing leaves it free; any other value is no value that
    // can be read, and fixes it.
    g_work.fixedPlayerUnreadable =
        fixed.state == HandWrittenKey::State::kUnreadable ||
        (fixed.state == HandWrittenKey::State::kValue && fixed.value != "1" && fixed.value != "0" &&
         !fixed.value.empty());
    g_work.fixedPlayer = g_work.fixedPlayerUnreadable || fixed.value == "1" ||
                         std::string(g_ini.Get(kSection, "fixedPlayer")) == "1";
    RefetchCurrentFolder();
    g_work.playerPath = SettingOr("ppath", kDefaultPlayerPath);
    g_work.playerClass = SettingOr("pclass", kDefaultPlayerClass);
    g_work.playerOptions = SettingOr("popt", "");
}

int StoreSetting(const char* key, const char* value) {
    int result = g_ini.Set(kSection, key, value);
    if (result != CIniFile::kStored)
        return result;
    if (g_ini.Save(kIniPath) != 0) {
        SayFailed(std::string("cannot save ") + kIniPath);
        return 1;
    }
    return 0;
}

bool FormNumber(const char* name, long long least, long long most, long long& value) {
    const char* text = g_html.GetFormValue(name);
    if (!text)
        return false;
    const std::string_view number(text);
    const std::size_t digits = number.size() - (number.substr(0, 1) == "-" ? 1 : 0);
    long long read = 0;
    if (digits > 18 || !ParseSignedDecimal(number, read) || read < least || read > most)
        return false;
    value = read;
    return true;
}
