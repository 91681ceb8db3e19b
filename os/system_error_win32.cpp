/*
 * Words a Windows error code through the system's message table and sorts failed program starts
 * into two separate groups, not found and not runnable; other codes fall in neither.
 */
#include <windows.h>

#include <string>

#include "os/codepage.h"
#include "os/system_error.h"

std::string SystemErrorText(int code) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system stores its own buffer's address in text, hence the cast;
    // LocalFree releases it once copied.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = length > 0 && text ? std::wstring(text, length) : std::wstring();
    if (text)
        LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ' ||
                             wide.back() == L'.' || wide.back() == 0x3002))
        wide.pop_back();
    // Reached when there was no message or stripping left nothing; the code prints unsigned, so -1
    // gives "error 4294967295".
    if (wide.empty())
        return "error " + std::to_string(static_cast<unsigned long>(code));
    return TextFromWide(wide);
}

bool IsNotFoundError(int code) {
    const DWORD error = static_cast<DWORD>(code);
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool IsNotExecutableError(int code) {
    const DWORD error = static_cast<DWORD>(code);
    return error == ERROR_ACCESS_DENIED || error == ERROR_BAD_EXE_FORMAT ||
           error == ERROR_EXE_MACHINE_TYPE_MISMATCH;
}
