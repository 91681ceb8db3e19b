#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "os/ascii.h"
#include "os/codepage.h"
#include "os/cp932.h"
#include "os/dir_enum.h"
#include "os/handles_posix.h"
#include "os/wildcard.h"

namespace {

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
            key[i] = static_cast<char>(FoldAscii(c));
        }
    }
}

// One entry of the folder: its name in the text of the enumeration (a name with a byte of
// 0x80 or more followed by its sort key; the others' keys are folded eight bytes at a time as
// they are sorted), its flags and the filter's tag. `word` is the sort's scratch.
struct Record {
    std::uint64_t word;
    std::uint32_t text;
    std::uint16_t length;
    std::uint8_t flags;
    std::uint8_t tag;
};
const std::uint8_t kDirectory = 1 << 0;  // a folder, or a link to one
const std::uint8_t kAscii = 1 << 1;      // every byte below 0x80: no double-byte character
const std::uint8_t kLink = 1 << 2;       // a symbolic link

// The first `length` (at most 8) bytes at `p` as the low bytes of a word, the rest zero. Eight
// bytes are read whatever the length (a copy of a variable length would be a library call for
// every entry), so eight bytes at `p` must be readable: the enumeration's text ends in
// kPadding bytes after its last name.
std::uint64_t LoadWord(const char* p, std::size_t length) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return length >= 8 ? word : length == 0 ? 0 : word & (~std::uint64_t{0} >> (64 - 8 * length));
}
const std::size_t kPadding = 8;

// Bytes [depth, depth + 8) of the record's sort key as a number that orders as the bytes do
// (the first byte highest). Past the key's end the bytes are zero, which no name holds, so a
// key that ends sorts before every longer one that it begins.
std::uint64_t KeyWord(const char* text, const Record& r, std::size_t depth) {
    if (depth >= r.length)
        return 0;
    const std::size_t left = r.length - depth;
    std::uint64_t word;
    if (r.flags & kAscii)
        word = FoldAscii8(LoadWord(text + r.text + depth, left));
    else
        word = LoadWord(text + r.text + r.length + depth, left);
    return __builtin_bswap64(word);
}

// Compares two names as std::string does: bytes as unsigned, then the shorter first.
bool BytesBefore(const char* text, const Record& a, const Record& b) {
    const std::size_t common = a.length < b.length ? a.length : b.length;
    const int order = std::memcmp(text + a.text, text + b.text, common);
    return order != 0 ? order < 0 : a.length < b.length;
}

// Sorts [first, last), whose sort keys agree in their first `depth` bytes, by key and then by
// the names' bytes. The keys are compared eight bytes at a time as whole numbers held in the
// records, so a comparison touches no name; a run that agrees on those eight too goes on with
// the next eight. The recursion is as deep as the longest name / 8.
void SortByKey(const char* text, Record* first, Record* last, std::size_t depth) {
    if (last - first < 2)
        return;
    for (Record* r = first; r != last; ++r) r->word = KeyWord(text, *r, depth);
    std::sort(first, last, [](const Record& a, const Record& b) { return a.word < b.word; });
    for (Record* run = first; run != last;) {
        Record* end = run + 1;
        bool longer = run->length > depth + 8;
        for (; end != last && end->word == run->word; ++end)
            longer = longer || end->length > depth + 8;
        if (end - run > 1 && longer) {
            SortByKey(text, run, end, depth + 8);
        } else if (end - run > 1) {
            // The same key: names that differ in the case of their letters only.
            std::sort(run, end,
                      [text](const Record& a, const Record& b) { return BytesBefore(text, a, b); });
        }
        run = end;
    }
}

}  // namespace

struct DirEnum::Impl {
    std::string text;  // every kept name (and some keys), one after the other
    std::vector<Record> records;
    std::size_t next = 0;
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
    const WildcardPattern matcher(pattern);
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
    std::string converted;
    for (;;) {
        struct dirent* d = readdir(dir.Get());
        if (!d)
            break;
        // Most names are ASCII, which is the same in both encodings: no conversion, no copy.
        const char* name = d->d_name;
        std::size_t length = std::strlen(name);
        const bool ascii = IsAsciiText(name, length);
        if (!ascii) {
            converted = TextFromHost(name);
            name = converted.data();
            length = converted.size();
        }
        if (!matcher.Matches(std::string_view(name, length)))
            continue;
        bool isDirectory = d->d_type == DT_DIR;
        bool isLink = d->d_type == DT_LNK;
        // Only a link or a file system that does not tell the type costs a look: a link counts
        // as what it leads to, so a link to a folder is a folder.
        struct stat st;
        if (d->d_type == DT_UNKNOWN &&
            fstatat(folderFd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            isLink = S_ISLNK(st.st_mode);
            isDirectory = S_ISDIR(st.st_mode);
        }
        if (isLink)
            isDirectory = fstatat(folderFd, d->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        std::uint8_t tag = 0;
        if (filter && !filter->keep(filter->context, name, length, isDirectory, tag))
            continue;
        // The records are kept small: a folder whose names pass 4 GiB (or a name that passes
        // 64 KiB) is a shortage of memory, not a listing cut short.
        const std::size_t at = impl.text.size();
        const std::size_t stored = ascii ? length : 2 * length;
        if (length > UINT16_MAX || at + stored > UINT32_MAX)
            throw std::bad_alloc();
        Record record;
        record.word = 0;
        record.text = static_cast<std::uint32_t>(at);
        record.length = static_cast<std::uint16_t>(length);
        record.flags = static_cast<std::uint8_t>((isDirectory ? kDirectory : 0) |
                                                 (ascii ? kAscii : 0) | (isLink ? kLink : 0));
        record.tag = tag;
        impl.text.append(name, length);
        if (!ascii) {
            impl.text.resize(at + stored);
            WriteSortKey(&impl.text[at + length], name, length);
        }
        impl.records.push_back(record);
    }
    if (impl.records.empty())
        return false;
    impl.text.append(kPadding, '\0');
    // "." and ".." come first, as the Windows file system yields them; then the rest by key.
    std::size_t dots = 0;
    for (const char* dot : {".", ".."}) {
        for (std::size_t i = dots; i < impl.records.size(); ++i) {
            const Record& r = impl.records[i];
            if (r.length == std::strlen(dot) &&
                std::memcmp(&impl.text[r.text], dot, r.length) == 0) {
                std::swap(impl.records[dots++], impl.records[i]);
                break;
            }
        }
    }
    SortByKey(impl.text.data(), impl.records.data() + dots,
              impl.records.data() + impl.records.size(), 0);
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
    entry.isLink = (record.flags & kLink) != 0;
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
