// A stand-in for the media player in the Windows tests, never a real player: it registers the
// window class named by its first argument, shows one window of it, and records what it was
// given and what happened to it, one JSON object a line (UTF-8), to the file named by
// TUNLET_WIN_PLAYER_LOG:
//   {"event":"start","pid":N,"module":"...","commandLine":"...","argv":["...", ...]}
//   {"event":"ready","pid":N}     the window exists and can be found
//   {"event":"close","pid":N}     WM_CLOSE arrived; the player ends
//   {"event":"expired","pid":N}   nobody closed it within its lifetime; it ends anyway
// TUNLET_WIN_PLAYER_HANG=MS makes it stop handling messages for MS milliseconds once ready, as a
// hung player does. TUNLET_WIN_PLAYER_LIFETIME=MS bounds its life (default 60000).
#include <windows.h>

#include <cstdlib>
#include <string>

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
    Record("start", list + "]");
    if (argc < 2 || !argv[1][0])
        return 2;

    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = argv[1];
    // A second player of the same class in this process's session registers its own copy.
    if (!RegisterClassW(&windowClass))
        return 3;
    HWND window =
        CreateWindowExW(0, argv[1], L"tunlet test player", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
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
