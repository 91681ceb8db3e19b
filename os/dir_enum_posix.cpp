#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "os/codepage.h"
#include "os/dir_enum.h"
#include "os/wildcard.h"

namespace {

// Owns one open directory stream.
class DirStream {
public:
    explicit DirStream(DIR* dir) : m_dir(dir) {}
    ~DirStream() {
        if (m_dir)
            closedir(m_dir);
    }
    DirStream(const DirStream&) = delete;
    DirStream& operator=(const DirStream&) = delete;
    DIR* Get() const { return m_dir; }

private:
    DIR* m_dir;
};

struct SortedEntry {
    std::string key;  // the name with ASCII letters in upper case
    DirEntry entry;
};

bool IsLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// The sort key: single-byte ASCII letters upper-cased as the Windows file system compares
// them ("a" before "_"), the bytes of double-byte characters as they are.
std::string SortKey(const std::string& name) {
    std::string key = name;
    for (std::size_t i = 0; i < key.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(key[i]);
        if (IsLeadByte(c)) {
            ++i;
        } else if (c >= 'a' && c <= 'z') {
            key[i] = static_cast<char>(c - 'a' + 'A');
        }
    }
    return key;
}

// "." and ".." come first, as the Windows file system yields them; then the key, then the
// bytes, so the order is total and the same on every run.
int Rank(const std::string& name) {
    return name == "." ? 0 : name == ".." ? 1 : 2;
}

bool Before(const SortedEntry& a, const SortedEntry& b) {
    int rankA = Rank(a.entry.name), rankB = Rank(b.entry.name);
    if (rankA != rankB)
        return rankA < rankB;
    int byKey = a.key.compare(b.key);
    if (byKey != 0)
        return byKey < 0;
    return a.entry.name < b.entry.name;
}

}  // namespace

struct DirEnum::Impl {
    std::vector<SortedEntry> entries;
    std::size_t next = 0;
};

DirEnum::DirEnum() : m_impl(new Impl) {}

DirEnum::~DirEnum() = default;

bool DirEnum::Open(const std::string& pathWithPattern, DirEntry& entry) {
    Close();
    if (pathWithPattern.find('\0') != std::string::npos)
        return false;
    std::size_t slash = pathWithPattern.rfind('/');
    std::string folder =
        slash == std::string::npos ? std::string(".") : pathWithPattern.substr(0, slash + 1);
    std::string pattern =
        slash == std::string::npos ? pathWithPattern : pathWithPattern.substr(slash + 1);
    if (pattern.empty())
        return false;

    DirStream dir(opendir(HostFromText(folder).c_str()));
    if (!dir.Get())
        return false;
    int folderFd = dirfd(dir.Get());

    // The whole folder is read at once and sorted, so the listing has one order on every
    // file system. A read error part way keeps what was read, as a failing enumeration keeps
    // the entries it has yielded.
    std::vector<SortedEntry>& entries = m_impl->entries;
    for (;;) {
        struct dirent* d = readdir(dir.Get());
        if (!d)
            break;
        std::string name = TextFromHost(d->d_name);
        if (!WildcardMatch(pattern, name))
            continue;
        bool isDirectory = d->d_type == DT_DIR;
        // Only a link or a file system that does not tell the type costs a look: a link counts
        // as what it leads to, so a link to a folder is a folder.
        if (d->d_type == DT_UNKNOWN || d->d_type == DT_LNK) {
            struct stat st;
            isDirectory = fstatat(folderFd, d->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        SortedEntry sorted;
        sorted.key = SortKey(name);
        sorted.entry.isDirectory = isDirectory;
        sorted.entry.name = std::move(name);
        entries.push_back(std::move(sorted));
    }
    if (entries.empty())
        return false;
    std::sort(entries.begin(), entries.end(), Before);
    return Next(entry);
}

bool DirEnum::Next(DirEntry& entry) {
    if (m_impl->next >= m_impl->entries.size())
        return false;
    // Each entry is yielded once, so it can be handed over rather than copied.
    entry = std::move(m_impl->entries[m_impl->next++].entry);
    return true;
}

void DirEnum::Close() {
    m_impl->entries.clear();
    m_impl->next = 0;
}
