// The control page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct NowPlaying;

// Appends what plays, every value HTML-escaped, each part only where known and one blank
// between them: the state in bold ("再生中", "一時停止中", "停止中"), the artist(s) and the
// title joined by " - ", the position and length as m:ss ("1:23 / 4:05"), the volume
// ("音量 50%"). The control page's row and the remote screen show it alike.
void AppendNowPlayingText(std::string& page, const NowPlaying& playing);

// Writes the whole control page into the response body and flushes the response. When memory
// runs short while the page is built, the error page goes out alone and the process ends with
// exit code 1, as when the body cannot grow. Returns 0.
int ShowPage();

// Appends the page foot of the program's pages (contact, program name, version, rights) to the
// response body.
void PrintPageFoot();

// Appends the platform's folder separator to `path` unless it is empty or already ends in a
// separator ("\\" or a drive's ":" on Windows, "/" on POSIX). The test is on the last
// character, so a code page 932 trail byte 0x5C is not taken for a backslash. Returns `path`.
std::string& AppendSeparator(std::string& path);

// The two separator rules, both built on every platform; AppendSeparator applies the one of
// the build. Windows: "\\" unless empty or the last code page 932 character is "\\" or ":".
// POSIX: "/" unless empty or the last byte is "/".
std::string& AppendSeparatorWindows(std::string& path);
std::string& AppendSeparatorPosix(std::string& path);

// Receives the text of a listing once it has grown to kListingSpillBytes and takes it away
// (leaving `text` empty), so that a long listing need not be held whole.
using ListingSpill = void (*)(std::string& text);
constexpr std::size_t kListingSpillBytes = 64 * 1024;

// Appends the options of the page's FILE list for `folder` to `out`, every name HTML-escaped:
// the sub-folders ("F:" entries, "." never, ".." when the folder yields it) in enumeration
// order, then for each non-empty ";"-separated piece of `patterns` (nothing trimmed) the files
// that match it, in enumeration order, a file matching two pieces listed twice. An enumeration
// whose path (folder, separator, pattern) does not fit kMaxPathBytes is skipped, never cut;
// one that cannot start adds nothing. With `spill`, `out` is handed to it whenever it reaches
// kListingSpillBytes.
void AppendFolderListing(std::string& out, const std::string& folder, const std::string& patterns,
                         ListingSpill spill = nullptr);

// Receives the entries of a folder listing, in the page's order.
class ListingSink {
public:
    virtual ~ListingSink() = default;
    // One entry: a sub-folder (`isFolder`) or a file, by its bare code page 932 name. A file
    // found through a pattern piece with a folder part of its own ("sub/*.mp3") comes with
    // that part (up to its last separator, "sub/"), which a name found in the folder itself
    // has empty; a folder's is always empty.
    virtual void Add(bool isFolder, std::string_view folderPart, const char* name) = 0;
};

// The one enumeration behind the page's FILE list: hands `sink` exactly the entries that
// AppendFolderListing lists for the same folder and patterns, in the same order, a file
// matching two pieces twice. May raise std::bad_alloc.
void ListFolder(const std::string& folder, const std::string& patterns, ListingSink& sink);

// The patterns the page lists by: the stored "extension", or kDefaultPatterns when it is empty.
std::string ListedPatterns();

// Lists the current folder with the listed patterns into `sink`: what the page shows and what
// the whole-folder play plays come from here alone, so both see the same files.
void ListCurrentFolder(ListingSink& sink);
