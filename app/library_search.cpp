#include "app/library_search.h"

#include <cstdint>
#include <set>
#include <string_view>

#include "app/folder_listing.h"
#include "app/program.h"
#include "os/codepage.h"
#include "os/dir_enum.h"
#include "os/file_kind.h"
#include "os/folder_identity.h"
#include "os/folder_scope.h"
#include "os/full_path.h"
#include "os/text_fold.h"
#include "os/wildcard.h"

namespace {

// The separator a found path is joined with: the platform's own ("\\" or "/").
const char kSeparator = kSeparatorBytes[0];

// The folded UTF-8 form of a listed name or a search text.
std::string FoldedName(const std::string& text) {
    std::string folded;
    // Names and the search field alike come as program text: their references are the characters.
    AppendFolded(folded, Utf8FromText(text));
    return folded;
}

bool HoldsEveryWord(const std::string& folded, const std::vector<std::string>& words) {
    for (const std::string& word : words) {
        if (folded.find(word) == std::string::npos)
            return false;
    }
    return true;
}

// The patterns of a walk's files: the pieces without a folder part.
class FilePatterns {
public:
    explicit FilePatterns(const std::string& patterns) : m_pieces(PatternPieces(patterns)) {
        for (const std::string& piece : m_pieces) {
            if (!HasFolderPartBytes(piece))
                m_patterns.emplace_back(piece);
        }
    }
    FilePatterns(const FilePatterns&) = delete;
    FilePatterns& operator=(const FilePatterns&) = delete;

    bool Lists(std::string_view name) const {
        for (const WildcardPattern& pattern : m_patterns) {
            if (pattern.Matches(name))
                return true;
        }
        return false;
    }

private:
    const std::vector<std::string> m_pieces;  // the patterns refer to their texts
    std::vector<WildcardPattern> m_patterns;
};

class Walk {
public:
    Walk(const std::string& patterns, const std::vector<std::string>& words,
         const FolderScope& scope, const SearchBounds& bounds)
        : m_files(patterns),
          m_words(words),
          m_scope(scope),
          m_bounds(bounds),
          m_deadline(std::chrono::steady_clock::now() + bounds.time) {}

    void Run(const std::string& folder) {
        FolderIdentity identity;
        if (GetFolderIdentity(folder, identity) != 0) {
            ++m_outcome.unreadable;
            return;
        }
        m_walked.insert(identity);
        m_ancestors.insert(identity);
        std::string path = folder;
        AppendSeparator(path);
        Folder(path, std::string(), std::string(), 0);
    }

    SearchOutcome& Outcome() { return m_outcome; }

private:
    struct Entry {
        bool isLink;
        std::string name;
    };

    // Every entry the folder holds is looked at here, listed or not, and counted: a folder of
    // many unlisted files costs the walk as much as one of listed ones.
    static bool Keep(void* context, const char* name, std::size_t length, bool isDirectory,
                     std::uint8_t&) {
        Walk& self = *static_cast<Walk*>(context);
        const std::string_view entry(name, length);
        if (isDirectory && (entry == "." || entry == ".."))
            return true;  // kept, so that a folder that yields nothing is one not read
        if (self.Stopped() || !self.Count())
            return false;
        return isDirectory || self.m_files.Lists(entry);
    }

    bool Stopped() const {
        return m_outcome.moreResults || m_outcome.entriesMet || m_outcome.timeMet;
    }

    // Counts one entry looked at; false when a bound of the whole walk is met.
    bool Count() {
        if (++m_entries > m_bounds.entries) {
            m_outcome.entriesMet = true;
            return false;
        }
        if ((m_entries & 63) == 0 && std::chrono::steady_clock::now() >= m_deadline) {
            m_outcome.timeMet = true;
            return false;
        }
        return true;
    }

    // Tests one entry; false when it was one result too many.
    bool Test(bool isFolder, const std::string& relative, const std::string& folded) {
        if (!HoldsEveryWord(folded, m_words))
            return true;
        if (m_outcome.found.size() >= m_bounds.results) {
            m_outcome.moreResults = true;
            return false;
        }
        m_outcome.found.push_back(FoundEntry{isFolder, relative});
        return true;
    }

    // `path` is the folder's path with its separator, `relative` and `folded` its path under
    // the walked folder (each with its separator, empty for the walked folder itself).
    void Folder(const std::string& path, const std::string& relative, const std::string& folded,
                int depth) {
        std::vector<Entry> folders;
        std::vector<Entry> files;
        {
            DirEnum dir;
            DirEntry entry;
            const DirFilter filter = {Keep, this};
            if (!dir.Open(path + "*.*", entry, &filter)) {
                // A folder whose entries a met bound left out was read, not refused.
                if (!Stopped())
                    ++m_outcome.unreadable;
                return;
            }
            do {
                if (Stopped())
                    return;
                if (entry.name == "." || entry.name == "..")
                    continue;
                (entry.isDirectory ? folders : files).push_back(Entry{entry.isLink, entry.name});
            } while (dir.Next(entry));
        }

        for (const Entry& sub : folders) {
            if (Stopped())
                return;
            const std::string subPath = path + sub.name;
            if (sub.isLink && !m_scope.Contains(subPath))
                continue;
            FolderIdentity identity;
            if (GetFolderIdentity(subPath, identity) != 0) {
                ++m_outcome.unreadable;
                continue;
            }
            // A link may lead into any folder walked before; a folder itself only into one
            // of its own ancestors (a mount of a folder inside itself).
            if (sub.isLink ? m_walked.count(identity) != 0 : m_ancestors.count(identity) != 0)
                continue;
            const std::string subRelative = relative + sub.name;
            std::string subFolded = folded + FoldedName(sub.name);
            if (!Test(true, subRelative, subFolded))
                return;
            if (depth + 1 > m_bounds.depth) {
                m_outcome.depthMet = true;
                continue;
            }
            m_walked.insert(identity);
            m_ancestors.insert(identity);
            subFolded += '/';
            Folder(subPath + kSeparator, subRelative + kSeparator, subFolded, depth + 1);
            m_ancestors.erase(identity);
        }
        for (const Entry& file : files) {
            if (Stopped())
                return;
            if (file.isLink && !m_scope.Contains(path + file.name))
                continue;
            if (!Test(false, relative + file.name, folded + FoldedName(file.name)))
                return;
        }
    }

    const FilePatterns m_files;
    const std::vector<std::string>& m_words;
    const FolderScope& m_scope;
    const SearchBounds& m_bounds;
    const std::chrono::steady_clock::time_point m_deadline;
    std::set<FolderIdentity> m_walked;
    std::set<FolderIdentity> m_ancestors;
    std::size_t m_entries = 0;
    SearchOutcome m_outcome;
};

}  // namespace

std::vector<std::string> SearchWords(const std::string& text) {
    const std::string folded = FoldedName(text);
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < folded.size()) {
        // Blanks: space, tab, line ends, and the ideographic space (which one fold keeps).
        std::size_t end = start;
        std::size_t blank = 0;
        while (end < folded.size()) {
            const char c = folded[end];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                blank = 1;
                break;
            }
            if (folded.compare(end, 3, "\xE3\x80\x80") == 0) {
                blank = 3;
                break;
            }
            ++end;
        }
        if (end > start) {
            std::string word = folded.substr(start, end - start);
            bool seen = false;
            for (const std::string& known : words) seen = seen || known == word;
            if (!seen)
                words.push_back(std::move(word));
        }
        start = end + blank;
    }
    return words;
}

SearchOutcome SearchLibrary(const std::string& folder, const std::string& patterns,
                            const std::vector<std::string>& words, const FolderScope& scope,
                            const SearchBounds& bounds) {
    if (words.empty())
        return SearchOutcome();
    Walk walk(patterns, words, scope, bounds);
    walk.Run(folder);
    return std::move(walk.Outcome());
}

std::string SearchedFolder() {
    return g_work.rootFolder.empty() ? g_work.currentFolder : g_work.rootFolder;
}

bool OpenSearchScope(FolderScope& scope) {
    return !g_work.rootUnreadable && scope.Open(SearchedFolder()) == 0;
}

bool FoundFilePath(const std::string& relative, std::string& path) {
    std::vector<std::string> names;
    if (relative.size() > kMaxPathBytes || !SplitPlainNames(relative, names) ||
        names.size() > static_cast<std::size_t>(SearchBounds().depth) + 1)
        return false;
    const FilePatterns files(ListedPatterns());
    if (!files.Lists(names.back()))
        return false;
    std::string folder;
    if (GetResolvedPath(SearchedFolder(), folder) != 0)
        return false;
    path = folder;
    for (const std::string& name : names) {
        AppendSeparator(path);
        path += name;
    }
    FolderScope scope;
    return path.size() <= kMaxPathBytes && GetFileKind(path) == FileKind::kFile &&
           OpenSearchScope(scope) && scope.Contains(path) && MayReach(path);
}
