#include <windows.h>

#include <cstdio>

#include "os/ascii.h"
#include "os/codepage.h"
#include "os/handles_win32.h"
#include "player/command_line.h"
#include "player/player.h"
#include "player/player_environment.h"

namespace {

// How long a stop waits for the player to handle WM_CLOSE; a player that hangs cannot hold the
// request longer (and one that the system already knows as hung is not waited for at all).
const UINT kCloseTimeoutMilliseconds = 3000;

bool IsFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// `base` itself, or, when its last component holds no ".", the first of base.com, base.exe,
// base.bat and base.cmd that exists.
bool FindWithExtensions(const std::wstring& base, std::wstring& located) {
    const std::size_t cut = base.find_last_of(L"\\/:");
    const std::size_t start = cut == std::wstring::npos ? 0 : cut + 1;
    if (base.find(L'.', start) != std::wstring::npos) {
        if (!IsFile(base))
            return false;
        located = base;
        return true;
    }
    for (const wchar_t* extension : {L".com", L".exe", L".bat", L".cmd"}) {
        std::wstring candidate = base + extension;
        if (IsFile(candidate)) {
            located = std::move(candidate);
            return true;
        }
    }
    return false;
}

std::wstring EnvironmentValue(const wchar_t* name) {
    DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0)
        return std::wstring();
    std::wstring value(needed, L'\0');
    DWORD length = GetEnvironmentVariableW(name, &value[0], needed);
    if (length == 0 || length >= needed)
        return std::wstring();
    value.resize(length);
    return value;
}

// The file that a start of `path` runs: a path without a folder or drive part is looked for in
// the current directory (which a relative path names already), then, unless the path holds a
// "/", under each folder of PATH in order.
bool Locate(const std::wstring& path, std::wstring& located) {
    if (path.empty())
        return false;
    if (FindWithExtensions(path, located))
        return true;
    if (path.find(L'/') != std::wstring::npos)
        return false;
    const std::wstring folders = EnvironmentValue(L"PATH");
    std::size_t begin = 0;
    while (begin <= folders.size()) {
        std::size_t end = folders.find(L';', begin);
        if (end == std::wstring::npos)
            end = folders.size();
        std::wstring folder = folders.substr(begin, end - begin);
        begin = end + 1;
        if (folder.empty())
            continue;
        const wchar_t last = folder.back();
        if (last != L'\\' && last != L'/')
            folder += L'\\';
        if (FindWithExtensions(folder + path, located))
            return true;
    }
    return false;
}

// The environment block of this process without the request's variables
// (player/player_environment.h): "NAME=value" strings, each ended by a NUL, and one more NUL.
// The entries Windows keeps for the drives' current directories ("=C:=C:\\...") stay.
std::wstring PlayerEnvironment() {
    std::wstring block;
    wchar_t* strings = GetEnvironmentStringsW();
    if (!strings)
        return block;
    for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1) {
        const std::wstring text = entry;
        const std::size_t equals = text.find(L'=', 1);
        const std::string name =
            TextFromWide(text.substr(0, equals == std::wstring::npos ? text.size() : equals));
        if (IsRequestVariable(name))
            continue;
        block += text;
        block += L'\0';
    }
    FreeEnvironmentStringsW(strings);
    if (block.empty())
        block += L'\0';
    block += L'\0';
    return block;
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

// StartPlayer but for its cause of failure, which is left as the thread's last error.
static int StartAndLeaveError(const std::string& playerPath,
                              const std::vector<std::string>& arguments, unsigned long* started) {
    std::fflush(nullptr);
    std::wstring located;
    if (!Locate(WideFromText(playerPath), located)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return -1;
    }

    std::vector<std::wstring> wideArguments;
    wideArguments.reserve(arguments.size());
    for (const std::string& argument : arguments) wideArguments.push_back(WideFromText(argument));
    // The player path itself is the site's own setting; the words after it come from options
    // and selected names.
    if (IsBatchFile(located) && wideArguments.size() > 1 &&
        !SafeForBatchFile(
            std::vector<std::wstring>(wideArguments.begin() + 1, wideArguments.end()))) {
        SetLastError(ERROR_BAD_ARGUMENTS);
        return -1;
    }
    std::wstring commandLine = MakeCommandLine(wideArguments);

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // Nothing inherited: a handle of the web server's response pipe held by the player would
    // keep the browser waiting for the redirect until the player ends.
    std::wstring environment = PlayerEnvironment();
    if (!CreateProcessW(located.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT, &environment[0], nullptr,
                        &startup, &process)) {
        return -1;
    }
    KernelHandle processHandle(process.hProcess);
    KernelHandle threadHandle(process.hThread);
    if (started)
        *started = process.dwProcessId;
    return 0;
}

int StartPlayer(const std::string& playerPath, const std::vector<std::string>& arguments,
                int* error, unsigned long* started) {
    if (StartAndLeaveError(playerPath, arguments, started) == 0)
        return 0;
    if (error)
        *error = static_cast<int>(GetLastError());
    return -1;
}

int StartOnlyPlayer(const std::string& /*playerClass*/, const std::string& playerPath,
                    const std::vector<std::string>& arguments, int* error, unsigned long* started) {
    return StartPlayer(playerPath, arguments, error, started);
}

bool TakesPlaylistStart(const std::string& playerPath) {
    std::wstring located;
    if (!Locate(WideFromText(playerPath), located))
        return false;
    const std::size_t cut = located.find_last_of(L"\\/:");
    const std::string name = TextFromWide(located.substr(cut == std::wstring::npos ? 0 : cut + 1));
    return EqualFoldingAscii(name, "mpv.exe") || EqualFoldingAscii(name, "mpv.com") ||
           EqualFoldingAscii(name, "mpv");
}
