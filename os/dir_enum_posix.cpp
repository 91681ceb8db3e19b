#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "os/codepage.h"
#include "os/cp932.h"
#include "os/dir_enum.h"
#include "os/unique_handle.h"
#include "os/wildcard.h"

namespace {

struct DirStreamCloser {
    static DIR* None() { return nullptr; }
    static bool Close(DIR* dir) { return closedir(dir) == 0; }
};
// Owns one open directory stream.
using DirStream = UniqueHandle<DIR*, DirStreamCloser>;

// Writes the sort key of the `length` bytes at `name` to `key`: single-byte ASCII letters
// upper-cased as the Windows file system compares them ("a" before "_"), the bytes of
// double-byte characters as they are.
void WriteSortKey(char* key, const char* name, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (IsCp932LeadByte(c) && i + 1 < length) {
            key[i] = name[i];
            ++i;
            key[i] = name[i];
        } else {
            key[i] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
    }
}

// One entry of the folder: its name and, right after it, its sort key, both in the text of
// the enumeration. The rank puts "." and ".." first, as the Windows file system yields them.
struct Record {
    std::uint32_t text;
    std::uint16_t length;
    std::uint8_t rank;
    bool isDirectory;
};

int Rank(const char* name, std::size_t length) {
    if (length == 1 && name[0] == '.')
        return 0;
    if (length == 2 && name[0] == '.' && name[1] == '.')
        return 1;
    return 2;
}

// Compares two texts of the given lengths as std::string does: bytes as unsigned, then the
// shorter first. Eight bytes at a time, read in big-endian order so that the first byte that
// differs decides; the sort calls this for every comparison, where a library call costs more
// than the comparison of two short names.
int CompareBytes(const char* a, std::size_t aLength, const char* b, std::size_t bLength) {
    const std::size_t common = aLength < bLength ? aLength : bLength;
    std::size_t i = 0;
    for (; i + 8 <= common; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) {
            x = __builtin_bswap64(x);
            y = __builtin_bswap64(y);
            return x < y ? -1 : 1;
        }
    }
    for (; i < common; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

}  // namespace

struct DirEnum::Impl {
    std::string text;  // every name followed by its sort key
    std::vector<Record> records;
    std::size_t next = 0;

    // The rank, then the key, then the bytes, so the order is total and the same on every run.
    bool Before(const Record& a, const Record& b) const {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        const char* base = text.data();
        int byKey =
            CompareBytes(base + a.text + a.length, a.length, base + b.text + b.length, b.length);
        if (byKey != 0)
            return byKey < 0;
        return CompareBytes(base + a.text, a.length, base + b.text, b.length) < 0;
    }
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
    Impl& impl = *m_impl;
    const bool matchesAll = pattern == "*.*";
    // The folder's size on most file systems grows with its entries' names, so it bounds the
    // names and keys: room reserved from it saves the copies (and the two blocks held at once)
    // of growing step by step. Reserved room that is never written costs no memory.
    struct stat folderStat;
    if (fstat(folderFd, &folderStat) == 0 && folderStat.st_size > 0) {
        const std::size_t kMaxHint = 8 << 20;
        const std::size_t hint = static_cast<std::size_t>(folderStat.st_size) < kMaxHint
                                     ? static_cast<std::size_t>(folderStat.st_size)
                                     : kMaxHint;
        impl.text.reserve(2 * hint);
        impl.records.reserve(hint / 16);
    }
    std::string converted, candidate;
    for (;;) {
        struct dirent* d = readdir(dir.Get());
        if (!d)
            break;
        // Most names are ASCII, which is the same in both encodings: no conversion, no copy.
        const char* name = d->d_name;
        std::size_t length = std::strlen(name);
        bool ascii = true;
        for (std::size_t i = 0; i < length && ascii; ++i)
            ascii = static_cast<unsigned char>(name[i]) < 0x80;
        if (!ascii) {
            converted = TextFromHost(name);
            name = converted.data();
            length = converted.size();
        }
        if (!matchesAll && !WildcardMatch(pattern, candidate.assign(name, length)))
            continue;
        bool isDirectory = d->d_type == DT_DIR;
        // Only a link or a file system that does not tell the type costs a look: a link counts
        // as what it leads to, so a link to a folder is a folder.
        if (d->d_type == DT_UNKNOWN || d->d_type == DT_LNK) {
            struct stat st;
            isDirectory = fstatat(folderFd, d->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        // The records are kept small: a folder whose names pass 4 GiB (or a name that passes
        // 64 KiB) is a shortage of memory, not a listing cut short.
        const std::size_t at = impl.text.size();
        if (length > UINT16_MAX || at + 2 * length > UINT32_MAX)
            throw std::bad_alloc();
        Record record;
        record.text = static_cast<std::uint32_t>(at);
        record.length = static_cast<std::uint16_t>(length);
        record.rank = static_cast<std::uint8_t>(Rank(name, length));
        record.isDirectory = isDirectory;
        impl.text.resize(at + 2 * length);
        std::memcpy(&impl.text[at], name, length);
        WriteSortKey(&impl.text[at + length], name, length);
        impl.records.push_back(record);
    }
    if (impl.records.empty())
        return false;
    std::sort(impl.records.begin(), impl.records.end(),
              [&impl](const Record& a, const Record& b) { return impl.Before(a, b); });
    return Next(entry);
}

bool DirEnum::Next(DirEntry& entry) {
    if (m_impl->next >= m_impl->records.size())
        return false;
    // The names are read in sorted order, which is all over the text: the one a few entries
    // ahead is asked for now, so that it is at hand when its turn comes.
    const std::size_t kAhead = 8;
    if (m_impl->next + kAhead < m_impl->records.size())
        __builtin_prefetch(m_impl->text.data() + m_impl->records[m_impl->next + kAhead].text);
    const Record& record = m_impl->records[m_impl->next++];
    entry.isDirectory = record.isDirectory;
    entry.name.assign(m_impl->text, record.text, record.length);
    return true;
}

void DirEnum::Close() {
    // The blocks go with the entries: a later Open of a small folder need not keep a large one.
    std::string().swap(m_impl->text);
    std::vector<Record>().swap(m_impl->records);
    m_impl->next = 0;
}
