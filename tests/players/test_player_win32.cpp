// A stand-in for the media player in the Windows tests, never a real player: it registers the
// window class named by its first argument, shows one window of it, and records what it was
// given and what happened to it, one JSON object a line (UTF-8), to the file named by
// TUNLET_WIN_PLAYER_LOG:
//   {"event":"start","pid":N,"module":"...","commandLine":"...","argv":["...", ...],
//    "env":["NAME=value", ...]}
//   {"event":"ready","pid":N}     the window exists and can be found
//   {"event":"close","pid":N}     WM_CLOSE arrived; the player ends
//   {"event":"expired","pid":N}   nobody closed it within its lifetime; it ends anyway
//   {"event":"appcommand","pid":N,"command":C}       WM_APPCOMMAND with command C
//   {"event":"command","pid":N,"id":I}               WM_COMMAND with the command I
//   {"event":"user","pid":N,"wParam":W,"lParam":L}   WM_USER, answered as the class "Winamp v1.x"
//                                                    answers its questions (below)
//   {"event":"copydata","pid":N,"dwData":D,"text":"..."}   WM_COPYDATA: its UTF-16 text up to
//                                                    its first null (1100 is a file enqueued)
// TUNLET_WIN_PLAYER_HANG=MS makes it stop handling messages for MS milliseconds once ready, as a
// hung player does. TUNLET_WIN_PLAYER_LIFETIME=MS bounds its life (default 60000).
// TUNLET_WIN_PLAYER_WINDOW_DELAY=MS makes it wait MS milliseconds before it makes its window, as
// a player that loads for a while does.
// TUNLET_WIN_PLAYER_TITLE is its window title (default "tunlet test player"). Its answers to
// WM_USER, as the class "Winamp v1.x" documents them: lParam 104 the state
// TUNLET_WIN_PLAYER_STATE (default 1, playing); 105 (IPC_GETOUTPUTTIME) with wParam 0 the
// position in ms (first 83000) and with 1 the length 245 s; 106 (IPC_JUMPTOTIME) sets the
// position to wParam ms and answers 0, or -1 when stopped (state 0); 122 with wParam -666 the
// volume (first TUNLET_WIN_PLAYER_VOLUME, default 128) and with any other wParam sets it;
// 124 (IPC_GETLISTLENGTH) the list's length TUNLET_WIN_PLAYER_LIST (default 3); 125
// (IPC_GETLISTPOS) the 0-based place in it (first 0); 121 (IPC_SETPLAYLISTPOS) sets the place
// to wParam and answers 0; 250 and 251 (IPC_GET_SHUFFLE, IPC_GET_REPEAT) the states (first
// 0) that 252 and 253 set to wParam. WM_COMMAND 40045 is its play command (recorded as any
// command).
// Its list is the files after the class on its command line and those that 1100 added; each
// addition also makes the length that 124 tells one longer. 120 (IPC_WRITEPLAYLIST) answers the
// place, and with TUNLET_WIN_PLAYER_OWN_LIST set writes the list to Winamp.m3u8 in its own
// folder (UTF-8, "#EXTM3U", each entry after "#EXTINF:245," and its file name without the
// extension) as the value says: "list" as it is; "windows" as it is, after a byte order mark
// and with CR LF line ends; "short" without its last entry; "garbage"
// with a byte that is no UTF-8 in every entry; "lines" with 100,000 "#" lines after it;
// "bytes" with one "#" line of 8 MiB after it.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::wstring g_log;

std::string Utf8(const std::wstring& wide) {
    if (wide.empty())
        return std::string();
    int size = static_cast<int>(wide.size());
    int needed = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, &text[0], needed, nullptr, nullptr);
    return text;
}

std::string Json(const std::wstring& wide) {
    std::string out = "\"";
    for (unsigned char c : Utf8(wide)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            wsprintfA(escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Appends one line in one write, so that players sharing a log do not mix their lines.
void Record(const std::string& event, const std::string& more = std::string()) {
    if (g_log.empty())
        return;
    HANDLE file = CreateFileW(g_log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    std::string line = "{\"event\":\"" + event +
                       "\",\"pid\":" + std::to_string(GetCurrentProcessId()) + more + "}\n";
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

DWORD EnvironmentNumber(const wchar_t* name, DWORD fallback) {
    wchar_t value[32];
    DWORD length = GetEnvironmentVariableW(name, value, 32);
    if (length == 0 || length >= 32)
        return fallback;
    return static_cast<DWORD>(wcstoul(value, nullptr, 10));
}

const UINT_PTR kLifetimeTimer = 1;

DWORD g_state = 1;
long long g_volume = 128;
long long g_position = 83000;
long long g_listLength = 3;
long long g_listPosition = 0;
long long g_shuffle = 0;
long long g_repeat = 0;
std::vector<std::wstring> g_list;
std::wstring g_ownList;  // TUNLET_WIN_PLAYER_OWN_LIST

std::wstring EnvironmentText(const wchar_t* name) {
    std::wstring value;
    if (DWORD length = GetEnvironmentVariableW(name, nullptr, 0)) {
        value.resize(length);
        value.resize(GetEnvironmentVariableW(name, &value[0], length));
    }
    return value;
}

// Writes the list to Winamp.m3u8 beside the program, as TUNLET_WIN_PLAYER_OWN_LIST says.
void WriteList() {
    if (g_ownList.empty())
        return;
    wchar_t module[MAX_PATH];
    std::wstring path(module, GetModuleFileNameW(nullptr, module, MAX_PATH));
    path.resize(path.find_last_of(L"\\/") + 1);
    path += L"Winamp.m3u8";
    std::size_t count = g_list.size();
    if (g_ownList == L"short" && count > 0)
        --count;
    const bool windows = g_ownList == L"windows";
    const std::string end = windows ? "\r\n" : "\n";
    std::string text = (windows ? "\xEF\xBB\xBF#EXTM3U" : "#EXTM3U") + end;
    for (std::size_t i = 0; i < count; ++i) {
        const std::wstring& entry = g_list[i];
        std::wstring name = entry.substr(entry.find_last_of(L"\\/") + 1);
        name.resize(name.find_last_of(L'.') == std::wstring::npos ? name.size()
                                                                  : name.find_last_of(L'.'));
        text += "#EXTINF:245," + Utf8(name) + end + Utf8(entry);
        text += g_ownList == L"garbage" ? "\xff" + end : end;
    }
    if (g_ownList == L"lines") {
        for (int i = 0; i < 100000; ++i) text += "#\n";
    }
    if (g_ownList == L"bytes")
        text += "#" + std::string(8 * 1024 * 1024, 'x') + "\n";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

std::string Number(long long value) {
    return std::to_string(value);
}

LRESULT AnswerQuestion(WPARAM wParam, LPARAM lParam) {
    const long long w = static_cast<long long>(static_cast<INT_PTR>(wParam));
    switch (lParam) {
        case 104:
            return static_cast<LRESULT>(g_state);
        case 105:
            return w == 0 ? static_cast<LRESULT>(g_position) : w == 1 ? 245 : -1;
        case 106:
            if (g_state == 0)
                return -1;
            g_position = w;
            return 0;
        case 120:
            WriteList();
            return static_cast<LRESULT>(g_listPosition);
        case 121:
            g_listPosition = w;
            return 0;
        case 124:
            return static_cast<LRESULT>(g_listLength);
        case 125:
            return static_cast<LRESULT>(g_listPosition);
        case 250:
            return static_cast<LRESULT>(g_shuffle);
        case 251:
            return static_cast<LRESULT>(g_repeat);
        case 252:
            g_shuffle = w;
            return 0;
        case 253:
            g_repeat = w;
            return 0;
        case 122:
            if (w == -666)
                return static_cast<LRESULT>(g_volume);
            g_volume = w;
            return 0;
        default:
            return 0;
    }
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            Record("close");
            DestroyWindow(window);
            return 0;
        case WM_TIMER:
            if (wParam == kLifetimeTimer) {
                Record("expired");
                DestroyWindow(window);
            }
            return 0;
        case WM_APPCOMMAND:
            Record("appcommand", ",\"command\":" + Number(GET_APPCOMMAND_LPARAM(lParam)));
            return TRUE;
        case WM_COMMAND:
            Record("command", ",\"id\":" + Number(LOWORD(wParam)));
            return 0;
        case WM_USER:
            Record("user",
                   ",\"wParam\":" + Number(static_cast<long long>(static_cast<INT_PTR>(wParam))) +
                       ",\"lParam\":" + Number(static_cast<long long>(lParam)));
            return AnswerQuestion(wParam, lParam);
        case WM_COPYDATA: {
            const COPYDATASTRUCT* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            const wchar_t* text = static_cast<const wchar_t*>(data->lpData);
            std::wstring wide(text, data->cbData / sizeof(wchar_t));
            wide.resize(wide.find(L'\0') == std::wstring::npos ? wide.size() : wide.find(L'\0'));
            Record("copydata", ",\"dwData\":" + Number(static_cast<long long>(data->dwData)) +
                                   ",\"text\":" + Json(wide));
            if (data->dwData == 1100) {
                g_list.push_back(wide);
                ++g_listLength;
            }
            return TRUE;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    DWORD length = GetEnvironmentVariableW(L"TUNLET_WIN_PLAYER_LOG", nullptr, 0);
    if (length > 0) {
        g_log.resize(length);
        g_log.resize(GetEnvironmentVariableW(L"TUNLET_WIN_PLAYER_LOG", &g_log[0], length));
    }
    wchar_t module[MAX_PATH];
    DWORD moduleLength = GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::string list = ",\"module\":" + Json(std::wstring(module, moduleLength)) +
                       ",\"commandLine\":" + Json(GetCommandLineW()) + ",\"argv\":[";
    for (int i = 0; i < argc; ++i) list += (i ? "," : "") + Json(argv[i]);
    list += "],\"env\":[";
    if (wchar_t* strings = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = strings; *entry; entry += lstrlenW(entry) + 1)
            list += (entry == strings ? "" : ",") + Json(entry);
        FreeEnvironmentStringsW(strings);
    }
    Record("start", list + "]");
    if (argc < 2 || !argv[1][0])
        return 2;

    g_state = EnvironmentNumber(L"TUNLET_WIN_PLAYER_STATE", 1);
    g_volume = EnvironmentNumber(L"TUNLET_WIN_PLAYER_VOLUME", 128);
    g_listLength = EnvironmentNumber(L"TUNLET_WIN_PLAYER_LIST", 3);
    std::wstring title = EnvironmentText(L"TUNLET_WIN_PLAYER_TITLE");
    if (title.empty())
        title = L"tunlet test player";
    g_ownList = EnvironmentText(L"TUNLET_WIN_PLAYER_OWN_LIST");
    for (int i = 2; i < argc; ++i) g_list.push_back(argv[i]);

    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = argv[1];
    // A second player of the same class in this process's session registers its own copy.
    if (!RegisterClassW(&windowClass))
        return 3;
    if (DWORD delay = EnvironmentNumber(L"TUNLET_WIN_PLAYER_WINDOW_DELAY", 0))
        Sleep(delay);
    HWND window = CreateWindowExW(0, argv[1], title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 200, 100, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 4;
    SetTimer(window, kLifetimeTimer, EnvironmentNumber(L"TUNLET_WIN_PLAYER_LIFETIME", 60000),
             nullptr);
    Record("ready");
    if (DWORD hang = EnvironmentNumber(L"TUNLET_WIN_PLAYER_HANG", 0))
        Sleep(hang);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
