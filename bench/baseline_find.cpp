// Floor (i) of the whole-process benchmarks: what any search of a library must do. It starts,
// folds the words argv[3..] and walks the folder argv[1] as the search walks it: each folder
// looked at once for its identity (stat), read once (opendir, readdir), its sub-folders and the
// files that match one of the ";"-separated patterns argv[2] kept and sorted as the listing
// sorts them (bench/floor_listing.h), each name folded by utf8proc as the search folds it and
// tested for every word; within the search's bounds (depth 32, 100,000 entries, 200 results).
// Each result is written HTML-escaped in a line. Built with the same compiler, flags and static
// runtime as tunlet.
#include <dirent.h>
#include <sys/stat.h>
#include <utf8proc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "floor_listing.h"

namespace {

// The walk ends at the match after this many, which is not written.
const std::size_t kResults = 200;
// The starting folder is depth 0; names in a folder at depth 32 are still tested, but its
// sub-folders are not entered.
const int kDepth = 32;
const std::size_t kEntries = 100000;

// Used for the words and the names alike, so that Holds can compare plain bytes. An ASCII name
// takes the short way, without a call to utf8proc or its allocation.
std::string Fold(const std::string& name) {
    bool ascii = true;
    for (unsigned char c : name) ascii = ascii && c < 0x80;
    if (ascii) {
        std::string folded = name;
        for (char& c : folded) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return folded;
    }
    utf8proc_uint8_t* mapped = nullptr;
    const utf8proc_ssize_t length = utf8proc_map(
        reinterpret_cast<const utf8proc_uint8_t*>(name.data()),
        static_cast<utf8proc_ssize_t>(name.size()), &mapped,
        static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPAT | UTF8PROC_COMPOSE |
                                       UTF8PROC_CASEFOLD | UTF8PROC_STRIPMARK | UTF8PROC_IGNORE |
                                       UTF8PROC_LUMP));
    // A negative length is utf8proc's error, as for bytes that are not UTF-8; the name is then
    // used unfolded. The buffer is the caller's to free, after the copy.
    std::string folded = length < 0 ? name : std::string(reinterpret_cast<char*>(mapped), length);
    std::free(mapped);
    return folded;
}

void WriteEscaped(const std::string& text) {
    for (const char c : text) {
        const char* entity = c == '&'   ? "&amp;"
                             : c == '<' ? "&lt;"
                             : c == '>' ? "&gt;"
                             : c == '"' ? "&quot;"
                                        : nullptr;
        if (entity)
            std::fputs(entity, stdout);
        else
            std::fputc(c, stdout);
    }
}

// One walk's whole state: the counts and the stop flag run across all folders, not per folder, and
// a set flag makes each level of the recursion return.
struct Walk {
    std::string patterns;
    std::vector<std::string> words;
    // Device and inode name a folder whatever path led to it, so none is read twice and a loop
    // ends.
    std::set<std::pair<dev_t, ino_t>> walked;
    std::size_t entries = 0;
    std::size_t results = 0;
    bool stopped = false;

    // The words may stand in any order and in different parts of the path: "gold" and "abba" both
    // match "abba/gold/01.mp3".
    bool Holds(const std::string& folded) const {
        for (const std::string& word : words) {
            if (folded.find(word) == std::string::npos)
                return false;
        }
        return true;
    }

    void Found(const std::string& relative) {
        // Counted before the test, so 200 results are written and the 201st only sets the flag; a
        // walk with exactly 200 runs to its end.
        if (++results > kResults) {
            stopped = true;
            return;
        }
        std::fputs("<TR><TD>", stdout);
        WriteEscaped(relative);
        std::fputs("</TD></TR>\n", stdout);
    }

    static void Sort(floor_listing::Listing& listing) {
        const std::string& text = listing.text;
        // The records sorted hold an offset and a length, so the text itself never moves. Folded
        // bytes decide first, then the shorter name ("ab" before "abc"), then the raw bytes, which
        // give names that fold alike a fixed order.
        std::sort(listing.names.begin(), listing.names.end(),
                  [&](const floor_listing::Name& a, const floor_listing::Name& b) {
                      const char* x = text.data() + a.at;
                      const char* y = text.data() + b.at;
                      const std::uint32_t n = std::min(a.length, b.length);
                      for (std::uint32_t i = 0; i < n; ++i) {
                          if (floor_listing::Folded(x[i]) != floor_listing::Folded(y[i]))
                              return floor_listing::Folded(x[i]) < floor_listing::Folded(y[i]);
                      }
                      if (a.length != b.length)
                          return a.length < b.length;
                      return std::memcmp(x, y, a.length) < 0;
                  });
    }

    static void Add(floor_listing::Listing& listing, const char* name) {
        const std::size_t length = std::strlen(name);
        // The offset is taken before the text grows: with 3 bytes stored, adding "de" records {3,
        // 2}. No end mark is stored, so a name is read by its length.
        listing.names.push_back(
            {static_cast<std::uint32_t>(listing.text.size()), static_cast<std::uint32_t>(length)});
        listing.text.append(name, length);
    }

    // The path is for opening, the relative form for showing and the folded form for matching; the
    // last two are empty at the start and end in a slash below it.
    void Folder(const std::string& path, const std::string& relative, const std::string& folded,
                int depth) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !walked.insert({st.st_dev, st.st_ino}).second)
            return;
        DIR* dir = opendir(path.c_str());
        if (!dir)
            return;
        floor_listing::Listing folders;
        floor_listing::Listing files;
        while (struct dirent* entry = readdir(dir)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            // Every name but the two dot entries counts, whether it is kept or not.
            if (++entries > kEntries) {
                stopped = true;
                break;
            }
            // The type comes from readdir, which saves a stat per entry. Folders are kept whatever
            // their name, since matches may lie below them.
            if (entry->d_type == DT_DIR)
                Add(folders, name);
            else if (floor_listing::MatchesOne(patterns, name))
                Add(files, name);
        }
        // Closed before going deeper, so the recursion holds one directory open at a time. A
        // folder cut short by the entry bound then returns without results of its own.
        closedir(dir);
        if (stopped)
            return;
        Sort(folders);
        Sort(files);
        for (const floor_listing::Name& name : folders.names) {
            // A deeper level may have set the flag since the last turn.
            if (stopped)
                return;
            const std::string text(folders.Of(name), name.length);
            // The parent's folded path is reused, so only the new name is folded: "abba/" and
            // "Gold" give "abba/gold".
            const std::string subFolded = folded + Fold(text);
            // A folder can be a result itself and is written before its contents; what is kept
            // below it then matches too, as its path begins with the same text.
            if (Holds(subFolded))
                Found(relative + text);
            if (depth + 1 <= kDepth)
                Folder(path + "/" + text, relative + text + "/", subFolded + "/", depth + 1);
        }
        for (const floor_listing::Name& name : files.names) {
            if (stopped)
                return;
            const std::string text(files.Of(name), name.length);
            if (Holds(folded + Fold(text)))
                Found(relative + text);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        return 2;
    Walk walk;
    walk.patterns = argv[2];
    // Folded once here, in the same way as the names they are searched in.
    for (int i = 3; i < argc; ++i) walk.words.push_back(Fold(argv[i]));
    std::fputs("Content-type: text/html\r\n\r\n<TABLE>\n", stdout);
    // The starting folder's own name is neither matched nor shown. If it cannot be read, the table
    // stays empty and the exit code is still 0.
    walk.Folder(argv[1], "", "", 0);
    std::fputs("</TABLE>\n", stdout);
    return 0;
}
