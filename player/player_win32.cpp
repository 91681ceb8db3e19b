#include <windows.h>

#include <cstdio>

#include "os/ascii.h"
#include "os/codepage.h"
#include "os/handles_win32.h"
#include "os/known_folder_win32.h"
#include "os/command_line.h"
#include "player/player.h"
#include "os/request_variables.h"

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
    std::wstring image = WindowProgramPath(FindWindowW(wideClass.c_str(), nullptr));
    if (image.empty() || lstrcmpiW(LastComponent(image).c_str(), name.c_str()) != 0 ||
        !IsFile(image))
        return false;
    located = std::move(image);
    return true;
}

const wchar_t kAppPathsKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

// The file that the App Paths entry of `name` under `root` names (its default value, quotes
// around it taken off), when that is a file.
bool AppPathsEntry(HKEY root, const std::wstring& name, std::wstring& located) {
    const std::wstring key = kAppPathsKey + name;
    DWORD bytes = 0;
    // A REG_EXPAND_SZ value is expanded and read as a REG_SZ one (the flag for the expandable
    // type alone is refused unless it is read unexpanded).
    const DWORD flags = RRF_RT_REG_SZ;
    if (RegGetValueW(root, key.c_str(), nullptr, flags, nullptr, nullptr, &bytes) !=
            ERROR_SUCCESS ||
        bytes == 0 || bytes > 65536)
        return false;
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegGetValueW(root, key.c_str(), nullptr, flags, nullptr, &value[0], &bytes) !=
        ERROR_SUCCESS)
        return false;
    value.resize(wcsnlen(value.c_str(), value.size()));
    if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"')
        value = value.substr(1, value.size() - 2);
    if (!IsFile(value))
        return false;
    located = std::move(value);
    return true;
}

// The folders of Program Files looked at for a player, at most: an install is one or two
// levels down ("Winamp\\winamp.exe", "VideoLAN\\VLC\\vlc.exe").
const int kProgramFoldersSearched = 4000;

// The subfolders of `folder`, at most `budget` of them all told (each one taken off it).
std::vector<std::wstring> Subfolders(const std::wstring& folder, int& budget) {
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW data;
    FindHandle find(FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data,
                                     FindExSearchLimitToDirectories, nullptr, 0));
    if (find.Get() == INVALID_HANDLE_VALUE)
        return found;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
            wcscmp(data.cFileName, L".") == 0 || wcscmp(data.cFileName, L"..") == 0)
            continue;
        if (budget-- <= 0)
            break;
        found.push_back(folder + L"\\" + data.cFileName);
    } while (FindNextFileW(find.Get(), &data));
    return found;
}

// `name` in a folder one or two levels below `programs`, nearer ones first.
bool UnderProgramFolder(const std::wstring& programs, const std::wstring& name,
                        std::wstring& located) {
    int budget = kProgramFoldersSearched;
    const std::vector<std::wstring> first = Subfolders(programs, budget);
    for (const std::wstring& folder : first) {
        if (IsFile(folder + L"\\" + name)) {
            located = folder + L"\\" + name;
            return true;
        }
    }
    for (const std::wstring& folder : first) {
        for (const std::wstring& inner : Subfolders(folder, budget)) {
            if (IsFile(inner + L"\\" + name)) {
                located = inner + L"\\" + name;
                return true;
            }
        }
    }
    return false;
}

// Where a Windows user expects a program named only by its name, after the current folder
// and PATH: the running player of `playerClass` (by its window's process), the App Paths
// entries (the user's, then the machine's), then Program Files and Program Files (x86). Each
// place looked at is added to `searched` (code page 932 text).
bool LocateInstalled(const std::wstring& bare, const std::string& playerClass,
                     std::wstring& located, std::vector<std::string>& searched) {
    const std::wstring name = ExecutableName(bare);
    if (!playerClass.empty()) {
        searched.push_back("the running window of class " + playerClass);
        if (RunningPlayerExecutable(playerClass, name, located))
            return true;
    }
    const std::string entry = TextFromWide(kAppPathsKey + name);
    searched.push_back("HKEY_CURRENT_USER\\" + entry);
    if (AppPathsEntry(HKEY_CURRENT_USER, name, located))
        return true;
    searched.push_back("HKEY_LOCAL_MACHINE\\" + entry);
    if (AppPathsEntry(HKEY_LOCAL_MACHINE, name, located))
        return true;
    const std::wstring programs = KnownFolderPath(FOLDERID_ProgramFiles);
    std::wstring programsX86 = KnownFolderPath(FOLDERID_ProgramFilesX86);
    if (!programsX86.empty() && lstrcmpiW(programsX86.c_str(), programs.c_str()) == 0)
        programsX86.clear();
    for (const std::wstring& folder : {programs, programsX86}) {
        if (folder.empty())
            continue;
        searched.push_back(TextFromWide(folder));
        if (UnderProgramFolder(folder, name, located))
            return true;
    }
    return false;
}

// The environment block of this process without the request's variables
// (os/request_variables.h): "NAME=value" strings, each ended by a NUL, and one more NUL.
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

// StartPlayer but for its cause of failure, which is left as the thread's last error; a bare
// name is also looked for where programs are installed, and as the running player of
// `playerClass` when that is given.
static int StartAndLeaveError(const std::string& playerClass, const std::string& playerPath,
                              const std::vector<std::string>& arguments,
                              std::vector<std::string>& searched, unsigned long* started) {
    std::fflush(nullptr);
    std::wstring located;
    const std::wstring widePath = WideFromText(playerPath);
    searched.clear();
    if (!Locate(widePath, located)) {
        // A drive or a leading separator names the one place; anything else the current
        // folder, and PATH unless a "/" keeps the search out of it.
        const bool absolute = (widePath.size() >= 2 && widePath[1] == L':') ||
                              widePath[0] == L'\\' || widePath[0] == L'/';
        if (absolute) {
            searched.push_back(playerPath);
        } else {
            searched.push_back("the current folder");
            if (widePath.find(L'/') == std::wstring::npos)
                searched.push_back("PATH");
        }
        if (!IsBareName(widePath) || !LocateInstalled(widePath, playerClass, located, searched)) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return -1;
        }
    }
    searched.clear();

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

namespace {

int StartOfClass(const std::string& playerClass, const std::string& playerPath,
                 const std::vector<std::string>& arguments, int* error, unsigned long* started,
                 std::vector<std::string>* searched) {
    std::vector<std::string> places;
    if (StartAndLeaveError(playerClass, playerPath, arguments, places, started) == 0)
        return 0;
    const DWORD cause = GetLastError();
    if (error)
        *error = static_cast<int>(cause);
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
    if (!Locate(WideFromText(playerPath), located))
        return false;
    const std::size_t cut = located.find_last_of(L"\\/:");
    const std::string name = TextFromWide(located.substr(cut == std::wstring::npos ? 0 : cut + 1));
    return EqualFoldingAscii(name, "mpv.exe") || EqualFoldingAscii(name, "mpv.com") ||
           EqualFoldingAscii(name, "mpv");
}
