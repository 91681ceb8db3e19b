#include <windows.h>

#include "os/codepage.h"
#include "os/folder_scope.h"
#include "os/full_path_win32.h"
#include "os/handles_win32.h"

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
    if (wide.empty() || !FullPathOfWide(wide, full) || !FinalPathOf(full, final, &isFolder) ||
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
    while (!FinalPathOf(probe, final)) {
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
    return FinalPathWithin(final, m_impl->root);
}
