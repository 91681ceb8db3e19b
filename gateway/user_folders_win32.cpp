#include <windows.h>

#include <string>

#include "gateway/user_folders.h"
#include "os/codepage.h"
#include "os/known_folder_win32.h"

bool MusicFolder(std::string& text, std::string& utf8) {
    const std::wstring folder = KnownFolderPath(FOLDERID_Music);
    if (folder.empty())
        return false;
    // Exactly, or not at all: a character that has no code page 932 form would make the file
    // name another folder.
    BOOL lost = FALSE;
    const int size =
        WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, folder.c_str(),
                            static_cast<int>(folder.size()), nullptr, 0, nullptr, &lost);
    if (size <= 0 || lost)
        return false;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, folder.c_str(),
                            static_cast<int>(folder.size()), &bytes[0], size, nullptr,
                            &lost) != size ||
        lost) {
        return false;
    }
    text = bytes;
    utf8 = Utf8FromWide(folder);
    return true;
}

std::string LocalStateFolder() {
    const std::wstring local = KnownFolderPath(FOLDERID_LocalAppData);
    if (local.empty())
        return std::string();
    const std::wstring folder = local + L"\\tunlet";
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return std::string();
    return Utf8FromWide(folder);
}
