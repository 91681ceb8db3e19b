#include <windows.h>

#include "os/codepage.h"
#include "os/dir_enum.h"
#include "os/wildcard.h"

struct DirEnum::Impl {
    HANDLE find = INVALID_HANDLE_VALUE;
    std::string pattern;  // the last component of the path, in code page 932

    ~Impl() { Close(); }
    void Close() {
        if (find != INVALID_HANDLE_VALUE)
            FindClose(find);
        find = INVALID_HANDLE_VALUE;
    }
    // Moves on from the entry in `data` to the first that the pattern matches by its long name.
    // Windows also matches the generated 8.3 short names ("*.mp?" would take "a.mpeg"), so every
    // entry is checked again by the matcher the POSIX enumeration uses.
    bool Take(WIN32_FIND_DATAW& data, DirEntry& entry) {
        for (;;) {
            std::string name = TextFromWide(data.cFileName);
            if (WildcardMatch(pattern, name)) {
                entry.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
                entry.name = std::move(name);
                return true;
            }
            if (!FindNextFileW(find, &data)) {
                Close();
                return false;
            }
        }
    }
};

DirEnum::DirEnum() : m_impl(new Impl) {}

DirEnum::~DirEnum() = default;

bool DirEnum::Open(const std::string& pathWithPattern, DirEntry& entry) {
    Close();
    // Split in UTF-16, where no character's second half can pass for a separator.
    const std::wstring wide = WideFromText(pathWithPattern);
    if (wide.empty())
        return false;
    const std::size_t cut = wide.find_last_of(L"\\/:");
    m_impl->pattern = TextFromWide(cut == std::wstring::npos ? wide : wide.substr(cut + 1));
    if (m_impl->pattern.empty())
        return false;
    WIN32_FIND_DATAW data;
    m_impl->find = FindFirstFileW(wide.c_str(), &data);
    if (m_impl->find == INVALID_HANDLE_VALUE)
        return false;
    return m_impl->Take(data, entry);
}

bool DirEnum::Next(DirEntry& entry) {
    if (m_impl->find == INVALID_HANDLE_VALUE)
        return false;
    WIN32_FIND_DATAW data;
    if (!FindNextFileW(m_impl->find, &data)) {
        m_impl->Close();
        return false;
    }
    return m_impl->Take(data, entry);
}

void DirEnum::Close() {
    m_impl->Close();
}
