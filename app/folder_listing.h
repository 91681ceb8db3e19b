// The folder listing: what the page's FILE list shows and what the whole-folder play plays, and
// where the rootFolder confines both.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// Lists `folder` into `sink`: the sub-folders ("." never, ".." when the folder yields it) in
// enumeration order, then for each non-empty ";"-separated piece of `patterns` (nothing
// trimmed) the files that match it, in enumeration order, a file matching two pieces handed
// over twice. An enumeration whose path (folder, separator, pattern) does not fit kMaxPathBytes
// is skipped, never cut; one that cannot start adds nothing.
//
// Under a rootFolder (app/program.h) nothing outside the root is listed: a folder outside it
// lists nothing, ".." is left out where it leads outside (at the root), so is an entry that is
// a link leading outside, and a piece whose folder part leads outside lists nothing.
// May raise std::bad_alloc.
void ListFolder(const std::string& folder, const std::string& patterns, ListingSink& sink);

// The patterns the current folder is listed by: the stored "extension", or kDefaultPatterns
// when it is empty.
std::string ListedPatterns();

// The ";"-separated pieces of `patterns`, empty ones left out, nothing trimmed.
std::vector<std::string> PatternPieces(const std::string& patterns);
// Whether a pattern piece may have a folder part ("sub/*.mp3"), asked of its bytes.
bool HasFolderPartBytes(const std::string& piece);
