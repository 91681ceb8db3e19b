#include <windows.h>

#include <cstdio>
#include <string>

#include "gateway/console.h"
#include "os/codepage.h"

void PrepareConsole() {
    SetConsoleOutputCP(CP_UTF8);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

bool DetachToLog(const std::string& logPath) {
    FreeConsole();
    const std::wstring wide = WideFromUtf8(logPath);
    const bool out = _wfreopen(wide.c_str(), L"a", stdout) != nullptr;
    const bool err = out && _wfreopen(wide.c_str(), L"a", stderr) != nullptr;
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return out && err;
}
