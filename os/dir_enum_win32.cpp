#include <windows.h>

#include "os/codepage.h"
#include "os/dir_enum.h"
#include "os/handles_win32.h"
#include "os/wildcard.h"

struct DirEnum::Impl {
    FindHandle find;
    std::string pattern;  // the last component of the path, in code page 932
    const DirFilter* filter = nullptr;

    void Close() { find.Reset(); }
    // Moves on from the entry in `data` to the first that the pattern matches by its long name
    // and the filter, if any, keeps.
    // Windows also matches the generated 8.3 short names ("*.mp?" would take "a.mpeg"), so every
    // entry is checked again by the matcher the POSIX enumeration uses.
    bool Take(WIN32_FIND_DATAW& data, DirEntry& entry) {
        for (;;) {
            std::string name = TextFromWide(data.cFileName);
            if (WildcardMatch(pattern, name)) {
                const bool isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
                std::uint8_t tag = 0;
                if (!filter ||
                    filter->keep(filter->context, name.data(), name.size(), isDirectory, tag)) {
                    entry.isDirectory = isDirectory;
                    entry.isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
                    entry.tag = tag;
                    entry.name = std::move(name);
                    return true;
                }
            }
            if (!FindNextFileW(find.Get(), &data)) {
                Close();
                return false;
            }
        }
    }
};

DirEnum::DirEnum() : m_impl(new Impl) {}

DirEnum::~DirEnum() = default;

bool DirEnum::Open(const std::string& pathWithPattern, DirEntry& entry, const DirFilter* filter) {
    Close();
    m_impl->filter = filter;
    // Split in UTF-16, where no character's second half can pass for a separator.
    const std::wstring wide = WideFromText(pathWithPattern);
    if (wide.empty())
        return false;
    const std::size_t cut = wide.find_last_of(L"\\/:");
    m_impl->pattern = TextFromWide(cut == std::wstring::npos ? wide : wide.substr(cut + 1));
    if (m_impl->pattern.empty())
        return false;
    WIN32_FIND_DATAW data;
    m_impl->find.Reset(FindFirstFileW(wide.c_str(), &data));
    if (!m_impl->find.Valid())
        return false;
    return m_impl->Take(data, entry);
}

bool DirEnum::Next(DirEntry& entry) {
    if (!m_impl->find.Valid())
        return false;
    WIN32_FIND_DATAW data;
    if (!FindNextFileW(m_impl->find.Get(), &data)) {
        m_impl->Close();
        return false;
    }
    return m_impl->Take(data, entry);
}

void DirEnum::Close() {
    m_impl->Close();
}
