// Search of the library: the files and folders under a folder whose path under it holds every
// word a person typed, found by a bounded walk.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

class FolderScope;

// The words of a search text as it comes from the search field: code page 932 text in which a
// character the code page cannot hold is a numeric character reference ("&#233;"), as a
// Shift_JIS page's form sends it. Each word is UTF-8, folded (os/text_fold.h), cut at blanks
// (ASCII blanks and the ideographic space), each distinct word once, in the order typed. The
// text is only ever text: "*", "?", "/", ".." and "%" are characters to find. Empty for a text
// of blanks only.
std::vector<std::string> SearchWords(const std::string& text);

// Where a walk stops.
struct SearchBounds {
    std::size_t results = 200;     // more than this: the walk stops and says there are more
    int depth = 32;                // folders this deep are read; deeper ones are not
    std::size_t entries = 100000;  // entries looked at in all
    std::chrono::milliseconds time{2000};
};

struct FoundEntry {
    bool isFolder = false;
    // Under the searched folder: its folders' names and its own, joined by the platform's
    // separator, code page 932 text as the listing gives names.
    std::string path;
};

struct SearchOutcome {
    std::vector<FoundEntry> found;  // at most bounds.results, in walk order
    bool moreResults = false;       // a further one was found: the walk stopped there
    bool depthMet = false;          // a folder at the depth bound had folders, not read
    bool entriesMet = false;        // stopped at the entry bound
    bool timeMet = false;           // stopped at the time bound
    std::size_t unreadable = 0;     // folders that could not be read, passed over
};

// Walks `folder` (a code page 932 path) and everything below it, in the order of the listing
// (os/dir_enum.h): in each folder, each sub-folder (tested, then walked), then the folder's
// files. Files are those whose name matches one of the ";"-separated pieces of `patterns` that
// have no folder part; folders are all of them. An entry is found when its path under
// `folder`, folded, holds every word of `words` (SearchWords); with no words nothing is read.
// A link (or reparse point) is followed only when `scope` contains what it leads to; a folder
// already walked (a link back into it, or a loop) is not walked again. A folder that cannot be
// read is counted and passed over. May raise std::bad_alloc.
SearchOutcome SearchLibrary(const std::string& folder, const std::string& patterns,
                            const std::vector<std::string>& words, const FolderScope& scope,
                            const SearchBounds& bounds = SearchBounds());

// The folder a search of this request walks: the rootFolder when one is set, else the current
// folder. `scope` is opened on it (for the links the walk meets).
std::string SearchedFolder();
// Opens `scope` on the folder a search walks; false when it cannot be used (then nothing is
// searched or played from a search).
bool OpenSearchScope(FolderScope& scope);

// The file a search result names by `relative`, its path under the searched folder, into
// `path` (joined to that folder as the file system resolves it), when it may be played: a path
// of names only (no empty name, no "." or "..", not absolute, on Windows no drive), no deeper
// than a walk reads, a regular file inside the searched folder and the rootFolder, its name
// listed by one of the current patterns. False otherwise.
bool FoundFilePath(const std::string& relative, std::string& path);
