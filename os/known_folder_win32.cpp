#include "os/known_folder_win32.h"

#include <shlobj.h>

#include "os/handles_win32.h"

std::wstring KnownFolderPath(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path)
        folder = path;
    // Freed whether or not the call succeeded, as its contract asks.
    CoTaskMemFree(path);
    return folder;
}

std::wstring WindowProgramPath(HWND window) {
    DWORD processId = 0;
    if (!window || !GetWindowThreadProcessId(window, &processId) || processId == 0)
        return std::wstring();
    KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process.Get())
        return std::wstring();
    // Long paths included: the buffer is the longest path the system names.
    std::wstring image(32768, L'\0');
    DWORD length = static_cast<DWORD>(image.size());
    if (!QueryFullProcessImageNameW(process.Get(), 0, &image[0], &length))
        return std::wstring();
    image.resize(length);
    return image;
}
