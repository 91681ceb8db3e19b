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

unsigned char FoldAscii(unsigned char c) {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

// The eight bytes of `x`, each below 0x80, with the letters a-z upper-cased: in each byte the
// high bit of (byte + 0x1F) says "at least 'a'", that of (byte + 0x05) "past 'z'", and no sum
// carries into the next byte.
std::uint64_t FoldAscii8(std::uint64_t x) {
    const std::uint64_t kOnes = 0x0101010101010101ULL;
    const std::uint64_t atLeastA = x + kOnes * (0x80 - 'a');
    const std::uint64_t pastZ = x + kOnes * (0x80 - 'z' - 1);
    const std::uint64_t lower = atLeastA & ~pastZ & (kOnes * 0x80);
    return x - (lower >> 2);
}

// One entry of the folder: its name in the text of the enumeration, its flags and the filter's
// tag. The rank puts "." and ".." first, as the Windows file system yields them.
struct Record {
    std::uint32_t text;
    std::uint16_t length;
    std::uint8_t flags;
    std::uint8_t tag;
};
const std::uint8_t kRankBits = 3;        // 0 ".", 1 "..", 2 any other name
const std::uint8_t kDirectory = 1 << 2;  // a folder, or a link to one
const std::uint8_t kAscii = 1 << 3;      // every byte below 0x80: no double-byte character

int Rank(const char* name, std::size_t length) {
    if (length == 1 && name[0] == '.')
        return 0;
    if (length == 2 && name[0] == '.' && name[1] == '.')
        return 1;
    return 2;
}

std::uint64_t LoadWord(const char* p, std::size_t length) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, length);
    return word;
}

int CompareWords(std::uint64_t x, std::uint64_t y) {
    // Read in big-endian order, the first byte that differs decides.
    x = __builtin_bswap64(x);
    y = __builtin_bswap64(y);
    return x < y ? -1 : x > y ? 1 : 0;
}

int CompareLengths(std::size_t a, std::size_t b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

// Compares two names as std::string compares their sort keys: the names with single-byte ASCII
// letters upper-cased as the Windows file system compares them ("a" before "_"), the bytes of
// double-byte characters as they are. With `ascii` (both names ASCII only) eight bytes are
// folded and compared at a time: the sort calls this for every comparison.
int CompareKeys(const char* a, std::size_t aLength, const char* b, std::size_t bLength,
                bool ascii) {
    const std::size_t common = aLength < bLength ? aLength : bLength;
    if (ascii) {
        std::size_t i = 0;
        for (; i + 8 <= common; i += 8) {
            int order =
                CompareWords(FoldAscii8(LoadWord(a + i, 8)), FoldAscii8(LoadWord(b + i, 8)));
            if (order != 0)
                return order;
        }
        int order = CompareWords(FoldAscii8(LoadWord(a + i, common - i)),
                                 FoldAscii8(LoadWord(b + i, common - i)));
        return order != 0 ? order : CompareLengths(aLength, bLength);
    }
    bool aTrail = false, bTrail = false;
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]);
        const unsigned char y = static_cast<unsigned char>(b[i]);
        const unsigned char xKey = aTrail ? x : FoldAscii(x);
        const unsigned char yKey = bTrail ? y : FoldAscii(y);
        aTrail = !aTrail && IsCp932LeadByte(x) && i + 1 < aLength;
        bTrail = !bTrail && IsCp932LeadByte(y) && i + 1 < bLength;
        if (xKey != yKey)
            return xKey < yKey ? -1 : 1;
    }
    return CompareLengths(aLength, bLength);
}

// Compares two texts as std::string does: bytes as unsigned, then the shorter first.
int CompareBytes(const char* a, std::size_t aLength, const char* b, std::size_t bLength) {
    const std::size_t common = aLength < bLength ? aLength : bLength;
    std::size_t i = 0;
    for (; i + 8 <= common; i += 8) {
        int order = CompareWords(LoadWord(a + i, 8), LoadWord(b + i, 8));
        if (order != 0)
            return order;
    }
    int order = CompareWords(LoadWord(a + i, common - i), LoadWord(b + i, common - i));
    return order != 0 ? order : CompareLengths(aLength, bLength);
}

}  // namespace

struct DirEnum::Impl {
    std::string text;  // every kept name, one after the other
    std::vector<Record> records;
    std::size_t next = 0;

    // The rank, then the key, then the bytes, so the order is total and the same on every run.
    bool Before(const Record& a, const Record& b) const {
        const int aRank = a.flags & kRankBits, bRank = b.flags & kRankBits;
        if (aRank != bRank)
            return aRank < bRank;
        const char* base = text.data();
        const bool ascii = (a.flags & b.flags & kAscii) != 0;
        int byKey = CompareKeys(base + a.text, a.length, base + b.text, b.length, ascii);
        if (byKey != 0)
            return byKey < 0;
        return CompareBytes(base + a.text, a.length, base + b.text, b.length) < 0;
    }
};

DirEnum::DirEnum() : m_impl(new Impl) {}

DirEnum::~DirEnum() = default;

bool DirEnum::Open(const std::string& pathWithPattern, DirEntry& entry, const DirFilter* filter) {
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
    // names: room reserved from it saves the copies (and the two blocks held at once)
    // of growing step by step. Reserved room that is never written costs no memory.
    struct stat folderStat;
    if (fstat(folderFd, &folderStat) == 0 && folderStat.st_size > 0) {
        const std::size_t kMaxHint = 8 << 20;
        const std::size_t hint = static_cast<std::size_t>(folderStat.st_size) < kMaxHint
                                     ? static_cast<std::size_t>(folderStat.st_size)
                                     : kMaxHint;
        impl.text.reserve(hint);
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
        std::uint8_t tag = 0;
        if (filter && !filter->keep(filter->context, name, length, isDirectory, tag))
            continue;
        // The records are kept small: a folder whose names pass 4 GiB (or a name that passes
        // 64 KiB) is a shortage of memory, not a listing cut short.
        const std::size_t at = impl.text.size();
        if (length > UINT16_MAX || at + length > UINT32_MAX)
            throw std::bad_alloc();
        Record record;
        record.text = static_cast<std::uint32_t>(at);
        record.length = static_cast<std::uint16_t>(length);
        record.flags = static_cast<std::uint8_t>(
            Rank(name, length) | (isDirectory ? kDirectory : 0) | (ascii ? kAscii : 0));
        record.tag = tag;
        impl.text.append(name, length);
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
    entry.isDirectory = (record.flags & kDirectory) != 0;
    entry.tag = record.tag;
    entry.name.assign(m_impl->text, record.text, record.length);
    return true;
}

void DirEnum::Close() {
    // The blocks go with the entries: a later Open of a small folder need not keep a large one.
    std::string().swap(m_impl->text);
    std::vector<Record>().swap(m_impl->records);
    m_impl->next = 0;
}
