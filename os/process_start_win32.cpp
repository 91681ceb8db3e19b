#include "os/process_start_win32.h"

#include <windows.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "os/codepage.h"
#include "os/command_line.h"
#include "os/handles_win32.h"
#include "os/known_folder_win32.h"
#include "os/process_start.h"

namespace {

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

// The folders of Program Files looked at for a program, at most: an install is one or two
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

// The command line of a start, or ERROR_BAD_ARGUMENTS in `error` for a batch file that its
// words cannot be given to safely. The program path itself is its starter's own setting; the
// words after it come from options and selected names.
bool CommandLineFor(const std::wstring& file, const std::vector<std::wstring>& argv,
                    std::wstring& commandLine, int& error) {
    if (IsBatchFile(file) && argv.size() > 1 &&
        !SafeForBatchFile(std::vector<std::wstring>(argv.begin() + 1, argv.end()))) {
        error = ERROR_BAD_ARGUMENTS;
        return false;
    }
    commandLine = MakeCommandLine(argv);
    return true;
}

// Starts with inheritable handles are one at a time: see StartWithStreams.
std::mutex g_inheritingStart;

// Sets or clears the inheritance of each handle of `streams` (one handle given twice is set
// twice, which is harmless).
bool SetInheritance(const StartStreams& streams, bool inherit) {
    bool all = true;
    for (HANDLE handle : {streams.input, streams.output, streams.error}) {
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
            continue;
        if (!SetHandleInformation(handle, HANDLE_FLAG_INHERIT, inherit ? HANDLE_FLAG_INHERIT : 0))
            all = false;
    }
    return all;
}

}  // namespace

int LocateProgram(const std::wstring& path, std::wstring& located) {
    if (path.empty())
        return -1;
    if (FindWithExtensions(path, located))
        return 0;
    if (path.find(L'/') != std::wstring::npos)
        return -1;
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
            return 0;
    }
    return -1;
}

int LocateInstalledProgram(const std::wstring& name, std::wstring& located,
                           std::vector<std::wstring>& searched) {
    const std::wstring entry = kAppPathsKey + name;
    searched.push_back(L"HKEY_CURRENT_USER\\" + entry);
    if (AppPathsEntry(HKEY_CURRENT_USER, name, located))
        return 0;
    searched.push_back(L"HKEY_LOCAL_MACHINE\\" + entry);
    if (AppPathsEntry(HKEY_LOCAL_MACHINE, name, located))
        return 0;
    const std::wstring programs = KnownFolderPath(FOLDERID_ProgramFiles);
    std::wstring programsX86 = KnownFolderPath(FOLDERID_ProgramFilesX86);
    if (!programsX86.empty() && lstrcmpiW(programsX86.c_str(), programs.c_str()) == 0)
        programsX86.clear();
    for (const std::wstring& folder : {programs, programsX86}) {
        if (folder.empty())
            continue;
        searched.push_back(folder);
        if (UnderProgramFolder(folder, name, located))
            return 0;
    }
    return -1;
}

std::wstring EnvironmentBlock(bool (*drop)(std::string_view name),
                              const std::vector<std::wstring>& added) {
    std::wstring block;
    if (wchar_t* strings = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1) {
            const std::wstring text = entry;
            // From the second character: a drive's entry begins with its "=".
            const std::size_t equals = text.find(L'=', 1);
            const std::string name =
                TextFromWide(text.substr(0, equals == std::wstring::npos ? text.size() : equals));
            if (drop(name))
                continue;
            block += text;
            block += L'\0';
        }
        FreeEnvironmentStringsW(strings);
    }
    for (const std::wstring& variable : added) {
        block += variable;
        block += L'\0';
    }
    if (block.empty())
        block += L'\0';
    block += L'\0';
    return block;
}

int StartDetached(const std::wstring& file, const std::vector<std::wstring>& argv,
                  const std::wstring& environment, int& error, unsigned long* started) {
    std::fflush(nullptr);
    error = 0;
    std::wstring commandLine;
    if (!CommandLineFor(file, argv, commandLine, error))
        return -1;
    std::wstring block = environment;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(file.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT, &block[0], nullptr, &startup,
                        &process)) {
        error = static_cast<int>(GetLastError());
        return -1;
    }
    KernelHandle processHandle(process.hProcess);
    KernelHandle threadHandle(process.hThread);
    if (started)
        *started = process.dwProcessId;
    return 0;
}

int StartWithStreams(const std::wstring& file, const std::vector<std::wstring>& argv,
                     const std::wstring& environment, const std::wstring& folder,
                     const StartStreams& streams, int& error, KernelHandle& process) {
    error = 0;
    std::wstring commandLine;
    if (!CommandLineFor(file, argv, commandLine, error))
        return -1;
    std::wstring block = environment;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = streams.input;
    startup.hStdOutput = streams.output;
    startup.hStdError = streams.error;
    PROCESS_INFORMATION started = {};
    std::lock_guard<std::mutex> hold(g_inheritingStart);
    if (!SetInheritance(streams, true)) {
        error = static_cast<int>(GetLastError());
        SetInheritance(streams, false);
        return -1;
    }
    const BOOL created =
        CreateProcessW(file.c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                       DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT, &block[0],
                       folder.empty() ? nullptr : folder.c_str(), &startup, &started);
    const DWORD cause = created ? 0 : GetLastError();
    SetInheritance(streams, false);
    if (!created) {
        error = static_cast<int>(cause);
        return -1;
    }
    process.Reset(started.hProcess);
    KernelHandle threadHandle(started.hThread);
    return 0;
}
