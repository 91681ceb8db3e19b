#include "os/full_path_win32.h"

#include <windows.h>

#include "os/codepage.h"
#include "os/full_path.h"
#include "os/handles_win32.h"

bool FullPathOfWide(const std::wstring& wide, std::wstring& full) {
    // Asked twice: once for the size, once for the text (the current directory may change in
    // between only by this process, which does not).
    DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return false;
    full.assign(needed, L'\0');
    DWORD length = GetFullPathNameW(wide.c_str(), needed, &full[0], nullptr);
    if (length == 0 || length >= needed)
        return false;
    full.resize(length);
    return true;
}

bool FinalPathOfHandle(void* handle, std::wstring& final) {
    DWORD needed = GetFinalPathNameByHandleW(handle, nullptr, 0, VOLUME_NAME_DOS);
    if (needed == 0)
        return false;
    final.assign(needed, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, &final[0], needed, VOLUME_NAME_DOS);
    if (length == 0 || length >= needed)
        return false;
    final.resize(length);
    return true;
}

bool FinalPathOf(const std::wstring& full, std::wstring& final, bool* isFolder) {
    // No access asked for: only the name and the attributes are read, so a file that another
    // program holds open, or one without read permission, still answers.
    FileHandle file(CreateFileW(full.c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.Valid() || !FinalPathOfHandle(file.Get(), final))
        return false;
    if (isFolder) {
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(file.Get(), &info))
            return false;
        *isFolder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }
    return true;
}

bool FinalPathWithin(const std::wstring& inner, const std::wstring& folder) {
    if (folder.empty() || inner.size() < folder.size() ||
        CompareStringOrdinal(inner.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                             static_cast<int>(folder.size()), TRUE) != CSTR_EQUAL)
        return false;
    return inner.size() == folder.size() || folder.back() == L'\\' || inner[folder.size()] == L'\\';
}

int GetFullPath(const std::string& path, std::string& fullPath) {
    const std::wstring wide = WideFromText(path);
    std::wstring resolved;
    if (wide.empty() || !FullPathOfWide(wide, resolved))
        return -1;
    std::string text = TextFromWide(resolved);
    // The limit is the program's own: bytes of code page 932 text, as the file functions of a
    // Japanese system count them.
    if (text.empty() || text.size() > kMaxPathBytes)
        return -1;
    // A current directory with a character that code page 932 cannot hold would come back
    // with "?" in its place: that names another path, so it is refused.
    if (WideFromText(text) != resolved)
        return -1;
    fullPath = std::move(text);
    return 0;
}

int GetResolvedPath(const std::string& path, std::string& resolved) {
    std::string full;
    if (GetFullPath(path, full) != 0)
        return -1;
    if (GetFileAttributesW(WideFromText(full).c_str()) == INVALID_FILE_ATTRIBUTES)
        return -1;
    resolved = std::move(full);
    return 0;
}
