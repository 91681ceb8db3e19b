#include <windows.h>

#include "os/ascii.h"
#include "os/codepage.h"
#include "os/known_folder_win32.h"
#include "os/process_start.h"
#include "os/request_variables.h"
#include "player/player.h"

namespace {

// How long a stop waits for the player to handle WM_CLOSE; a player that hangs cannot hold the
// request longer (and one that the system already knows as hung is not waited for at all).
const UINT kCloseTimeoutMilliseconds = 3000;

// Whether `path` is a bare name: no folder or drive part at all.
bool IsBareName(const std::wstring& path) {
    return !path.empty() && path.find_first_of(L"\\/:") == std::wstring::npos;
}

// The file name a bare player name stands for: itself when it holds a ".", else with ".exe".
std::wstring ExecutableName(const std::wstring& bare) {
    return bare.find(L'.') == std::wstring::npos ? bare + L".exe" : bare;
}

// The part of `path` after its last separator.
std::wstring LastComponent(const std::wstring& path) {
    const std::size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

// The executable of the process that owns the first window of `playerClass`, when its file
// name is `name` (letter case aside): the player the user runs, wherever it was installed.
bool RunningPlayerExecutable(const std::string& playerClass, const std::wstring& name,
                             std::wstring& located) {
    const std::wstring wideClass = WideFromText(playerClass);
    if (wideClass.empty())
        return false;
    const std::wstring image = WindowProgramPath(FindWindowW(wideClass.c_str(), nullptr));
    // `name` holds a ".", so the search takes the full path as it is: whether it is a file.
    return !image.empty() && lstrcmpiW(LastComponent(image).c_str(), name.c_str()) == 0 &&
           LocateProgram(image, located) == 0;
}

// Where a Windows user expects a program named only by its name, after the current folder
// and PATH: the running player of `playerClass` (by its window's process), then where programs
// are installed (LocateInstalledProgram). Each place looked at is added to `searched` (code page
// 932 text).
bool LocateInstalled(const std::wstring& bare, const std::string& playerClass,
                     std::wstring& located, std::vector<std::string>& searched) {
    const std::wstring name = ExecutableName(bare);
    if (!playerClass.empty()) {
        searched.push_back("the running window of class " + playerClass);
        if (RunningPlayerExecutable(playerClass, name, located))
            return true;
    }
    std::vector<std::wstring> places;
    const bool found = LocateInstalledProgram(name, located, places) == 0;
    for (const std::wstring& place : places) searched.push_back(TextFromWide(place));
    return found;
}

}  // namespace

PlayerHandle FindPlayer(const std::string& playerClass) {
    const std::wstring wideClass = WideFromText(playerClass);
    if (wideClass.empty())
        return kNoPlayer;
    // No title: a window of any title counts.
    HWND window = FindWindowW(wideClass.c_str(), nullptr);
    return reinterpret_cast<PlayerHandle>(window);
}

bool IsPlayerOf(PlayerHandle player, const std::string& playerClass) {
    HWND window = reinterpret_cast<HWND>(player);
    if (player == kNoPlayer || !IsWindow(window))
        return false;
    const std::wstring wideClass = WideFromText(playerClass);
    wchar_t name[257];
    const int length = GetClassNameW(window, name, 257);
    // Class names are compared as FindWindow compares them, without regard to case.
    return length > 0 && !wideClass.empty() && lstrcmpiW(name, wideClass.c_str()) == 0;
}

int ClosePlayer(PlayerHandle player) {
    DWORD_PTR messageResult = 0;
    // The window's own answer to WM_CLOSE carries no meaning (the default handling answers 0);
    // what counts is whether the message was handled in time.
    LRESULT handled =
        SendMessageTimeoutW(reinterpret_cast<HWND>(player), WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG,
                            kCloseTimeoutMilliseconds, &messageResult);
    return handled != 0 ? 1 : 0;
}

namespace {

// StartPlayer; a bare name is also looked for where programs are installed, and as the running
// player of `playerClass` when that is given.
int StartOfClass(const std::string& playerClass, const std::string& playerPath,
                 const std::vector<std::string>& arguments, int* error, unsigned long* started,
                 std::vector<std::string>* searched) {
    std::vector<std::string> places;
    std::wstring located;
    const std::wstring widePath = WideFromText(playerPath);
    int cause = 0;
    if (LocateProgram(widePath, located) != 0) {
        // A drive or a leading separator names the one place; anything else the current
        // folder, and PATH unless a "/" keeps the search out of it.
        const bool absolute = (widePath.size() >= 2 && widePath[1] == L':') ||
                              widePath[0] == L'\\' || widePath[0] == L'/';
        if (absolute) {
            places.push_back(playerPath);
        } else {
            places.push_back("the current folder");
            if (widePath.find(L'/') == std::wstring::npos)
                places.push_back("PATH");
        }
        if (!IsBareName(widePath) || !LocateInstalled(widePath, playerClass, located, places))
            cause = ERROR_FILE_NOT_FOUND;
    }
    if (cause == 0) {
        places.clear();
        std::vector<std::wstring> wideArguments;
        wideArguments.reserve(arguments.size());
        for (const std::string& argument : arguments)
            wideArguments.push_back(WideFromText(argument));
        // The session's environment without the request's variables.
        if (StartDetached(located, wideArguments, EnvironmentBlock(IsRequestVariable), cause,
                          started) == 0)
            return 0;
    }
    if (error)
        *error = cause;
    if (searched)
        *searched = cause == ERROR_FILE_NOT_FOUND ? places : std::vector<std::string>();
    return -1;
}

}  // namespace

int StartPlayer(const std::string& playerPath, const std::vector<std::string>& arguments,
                int* error, unsigned long* started, std::vector<std::string>* searched) {
    return StartOfClass(std::string(), playerPath, arguments, error, started, searched);
}

int StartOnlyPlayer(const std::string& playerClass, const std::string& playerPath,
                    const std::vector<std::string>& arguments, int* error, unsigned long* started,
                    std::vector<std::string>* searched) {
    return StartOfClass(playerClass, playerPath, arguments, error, started, searched);
}

bool IsMpvProgram(const std::string& playerPath) {
    std::wstring located;
    if (LocateProgram(WideFromText(playerPath), located) != 0)
        return false;
    const std::size_t cut = located.find_last_of(L"\\/:");
    const std::string name = TextFromWide(located.substr(cut == std::wstring::npos ? 0 : cut + 1));
    return EqualFoldingAscii(name, "mpv.exe") || EqualFoldingAscii(name, "mpv.com") ||
           EqualFoldingAscii(name, "mpv");
}
