// Wildcard directory enumeration.
//
// Open takes a folder path whose last component is a pattern ("/music/*.mp3", "c:\\*.*",
// "sub/*.m3u"); the folder part may itself be relative or hold further folders, and without one
// the current directory is enumerated. The pattern follows WildcardMatch (os/wildcard.h). Every
// matching entry of the folder is yielded, "." and ".." included when the folder has them.
// Names are code page 932 texts, converted from and to the host's encoding at this boundary; a
// name that cannot be converted is yielded with "?" in its place.
//
// Order: on Windows the file system's. On POSIX, where readdir's order is arbitrary, the
// entries come in the order the Windows file system lists them: "." and ".." first, then by
// name with ASCII letters compared without regard to case (as upper case), remaining ties by
// the bytes. A link counts as what it leads to (a link to a folder is a folder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct DirEntry {
    bool isDirectory = false;
    bool isLink =
        false;  // a symbolic link (POSIX) or a reparse point (Windows), whatever it leads to
    std::uint8_t tag = 0;  // what the enumeration's filter gave the entry; 0 without one
    std::string name;      // the bare name, without any folder part
};

// Chooses, after the pattern, which entries an enumeration yields: `keep` is called once for
// each entry the pattern matches, with its code page 932 name (not NUL-terminated) and whether
// it is a folder, in no particular order. It returns false to leave the entry out, or true,
// having set `tag` (0 before the call) to what the yielded entry is to carry. On POSIX an entry
// left out is never held, so a filter that takes a few entries of a large folder keeps the
// enumeration's memory and sort small. An exception from `keep` passes through Open or Next.
struct DirFilter {
    bool (*keep)(void* context, const char* name, std::size_t length, bool isDirectory,
                 std::uint8_t& tag);
    void* context;
};

class DirEnum {
public:
    DirEnum();
    ~DirEnum();
    DirEnum(const DirEnum&) = delete;
    DirEnum& operator=(const DirEnum&) = delete;

    // Starts an enumeration of `pathWithPattern` and yields its first entry into `entry`.
    // Returns false (and holds nothing open) when the folder is missing, unreadable or the path
    // malformed (empty pattern, a NUL byte), or when no entry matches. Memory that cannot be had
    // for the entries raises std::bad_alloc, as for any text (on POSIX also a folder whose names
    // pass 4 GiB in all, or a name longer than 64 KiB). With `filter`, only the entries it
    // keeps are yielded (false also when it keeps none); it must outlive the enumeration.
    bool Open(const std::string& pathWithPattern, DirEntry& entry,
              const DirFilter* filter = nullptr);
    // Yields the next matching entry. Returns false when none is left or reading fails.
    bool Next(DirEntry& entry);
    // Ends the enumeration; also done by the destructor and by a new Open.
    void Close();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
