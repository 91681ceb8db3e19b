#include <windows.h>

#include "os/codepage.h"
#include "os/folder_scope.h"
#include "os/full_path_win32.h"
#include "os/handles_win32.h"

namespace {

// The final path of what `full` names, links followed; false with the last error set.
bool FinalPath(const std::wstring& full, std::wstring& final, bool* isFolder = nullptr) {
    // No access asked for: only the name and the attributes are read, so a file that another
    // program holds open, or one without read permission, still answers.
    FileHandle file(CreateFileW(full.c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.Valid())
        return false;
    DWORD needed = GetFinalPathNameByHandleW(file.Get(), nullptr, 0, VOLUME_NAME_DOS);
    if (needed == 0)
        return false;
    final.assign(needed, L'\0');
    DWORD length = GetFinalPathNameByHandleW(file.Get(), &final[0], needed, VOLUME_NAME_DOS);
    if (length == 0 || length >= needed)
        return false;
    final.resize(length);
    if (isFolder) {
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(file.Get(), &info))
            return false;
        *isFolder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }
    return true;
}

bool SameText(const wchar_t* a, const wchar_t* b, std::size_t length) {
    return CompareStringOrdinal(a, static_cast<int>(length), b, static_cast<int>(length), TRUE) ==
           CSTR_EQUAL;
}

}  // namespace

struct FolderScope::Impl {
    bool open = false;
    std::wstring root;  // the final path, "\\\\?\\" form
};

FolderScope::FolderScope() : m_impl(new Impl) {}

FolderScope::~FolderScope() = default;

int FolderScope::Open(const std::string& folder) {
    m_impl->open = false;
    m_impl->root.clear();
    if (folder.find('\0') != std::string::npos)
        return -1;
    const std::wstring wide = WideFromText(folder);
    std::wstring full, final;
    bool isFolder = false;
    if (wide.empty() || !FullPathOfWide(wide, full) || !FinalPath(full, final, &isFolder) ||
        !isFolder)
        return -1;
    // A folder that cannot be listed could hold nothing the page can show.
    std::wstring all = full;
    if (all.back() != L'\\')
        all += L'\\';
    all += L'*';
    WIN32_FIND_DATAW data;
    FindHandle find(FindFirstFileW(all.c_str(), &data));
    if (!find.Valid())
        return -1;
    m_impl->root = std::move(final);
    m_impl->open = true;
    return 0;
}

bool FolderScope::Contains(const std::string& path) const {
    if (!m_impl->open || path.find('\0') != std::string::npos)
        return false;
    const std::wstring wide = WideFromText(path);
    std::wstring probe, final;
    if (wide.empty() || !FullPathOfWide(wide, probe))
        return false;
    // The absolute form has no "." or "..", so what is taken off the end is always a name.
    while (!FinalPath(probe, final)) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
            error != ERROR_INVALID_NAME)
            return false;
        while (!probe.empty() && probe.back() == L'\\') probe.pop_back();
        const std::size_t cut = probe.rfind(L'\\');
        if (cut == std::wstring::npos || cut == 0)
            return false;
        // A drive's root keeps its backslash.
        probe.erase(probe[cut - 1] == L':' ? cut + 1 : cut);
    }
    const std::wstring& root = m_impl->root;
    if (final.size() < root.size() || !SameText(final.c_str(), root.c_str(), root.size()))
        return false;
    return final.size() == root.size() || root.back() == L'\\' || final[root.size()] == L'\\';
}
