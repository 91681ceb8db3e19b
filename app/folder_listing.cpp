#include "app/folder_listing.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "app/program.h"
#include "os/dir_enum.h"
#include "os/full_path.h"
#include "os/wildcard.h"

namespace {

// The enumeration path for `pattern` in `folder`, or false when it does not fit the platform.
bool EnumerationPath(const std::string& folder, const std::string& pattern, std::string& path) {
    path = folder;
    AppendSeparator(path);
    path += pattern;
    return path.size() <= kMaxPathBytes;
}

// The folder part of a pattern piece: everything up to its last separator, empty for a piece
// without one.
std::string_view FolderPart(const std::string& piece) {
    return std::string_view(piece.data(), FileNameStart(piece));
}

// The listing of ListFolder. The pieces without a folder part are answered from one
// read of the folder: for the first eight of them each file carries a bit that tells whether
// it matches, so a file is matched once per piece as it is read, and only the files that some
// piece lists are kept. Read takes the folder in (on POSIX the whole folder at once, which
// also counts the room the kept files need); Write lists it.
//
// Under a rootFolder this is where the listing is confined, for every user of it (the page and
// the whole-folder play). Only ".." and links cost a look; the root was resolved once.
class Listing {
public:
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;
    Listing(const std::string& folder, const std::string& patterns)
        : m_folder(folder), m_pieces(PatternPieces(patterns)), m_bitOf(m_pieces.size(), kNoBit) {
        for (std::size_t i = 0; i < m_pieces.size(); ++i) {
            if (HasFolderPartBytes(m_pieces[i]))
                continue;
            if (m_masked.size() < kMaskBits) {
                m_bitOf[i] = m_masked.size();
                m_masked.push_back(WildcardPattern(m_pieces[i]));
            } else {
                m_keepAll = true;
            }
        }
    }

    // Reads the folder once, keeping its sub-folders ("." never) and the files some piece lists.
    void Read() {
        if (m_confined && !MayReach(m_folder)) {
            m_outside = true;
            return;
        }
        std::string path;
        if (!EnumerationPath(m_folder, "*.*", path))
            return;
        m_folderRead = true;
        m_opened = m_dir.Open(path, m_entry, &m_filter);
    }

    // Writes the options into `options`: the sub-folders, then each piece's files.
    void Write(ListingSink& options) {
        if (m_outside)
            return;
        // Each kept file is its match bits followed by its NUL-terminated name, all in one
        // text, so that the enumeration can go before the files are listed piece by piece.
        std::string kept;
        if (m_opened) {
            kept.reserve(m_keptBytes);
            do {
                if (m_confined && !MayReachEntry(m_folder, std::string_view(), m_entry)) {
                    // outside the root: not listed
                } else if (m_entry.isDirectory) {
                    options.Add(true, std::string_view(), m_entry.name.c_str());
                } else {
                    kept += static_cast<char>(m_entry.tag);
                    kept.append(m_entry.name.c_str(), m_entry.name.size() + 1);
                }
            } while (m_dir.Next(m_entry));
            m_dir.Close();
        }

        std::string path;
        for (std::size_t i = 0; i < m_pieces.size(); ++i) {
            const std::string& piece = m_pieces[i];
            if (!EnumerationPath(m_folder, piece, path))
                continue;
            if (m_folderRead && !HasFolderPartBytes(piece)) {
                const std::size_t bit = m_bitOf[i];
                for (std::size_t at = 0; at < kept.size();) {
                    const unsigned char mask = static_cast<unsigned char>(kept[at]);
                    const char* text = kept.c_str() + at + 1;
                    const std::size_t length = std::strlen(text);
                    at += length + 2;
                    bool match = bit != kNoBit
                                     ? ((mask >> bit) & 1) != 0
                                     : WildcardMatch(piece, std::string_view(text, length));
                    if (match)
                        options.Add(false, std::string_view(), text);
                }
                continue;
            }
            const std::string_view folderPart = FolderPart(piece);
            // The folder part is judged, and the whole path too, for a pattern that names a
            // link; a pattern with wildcards names nothing and is taken off by the judgement.
            if (m_confined && (!MayReach(FolderPartPath(folderPart)) || !MayReach(path)))
                continue;
            DirEntry entry;
            if (!m_dir.Open(path, entry))
                continue;
            do {
                if (!entry.isDirectory &&
                    (!m_confined || MayReachEntry(m_folder, folderPart, entry)))
                    options.Add(false, folderPart, entry.name.c_str());
            } while (m_dir.Next(entry));
            m_dir.Close();
        }
    }

private:
    static constexpr std::size_t kNoBit = static_cast<std::size_t>(-1);
    static constexpr std::size_t kMaskBits = 8;  // the bits of DirEntry::tag

    // The folder that a piece's folder part names in the listed folder.
    std::string FolderPartPath(std::string_view folderPart) const {
        std::string path = m_folder;
        AppendSeparator(path);
        path.append(folderPart.data(), folderPart.size());
        return path;
    }

    // Whether an entry found in `folder` through `folderPart` lies inside the root, asked only
    // of ".." and of links: any other name in a folder inside the root is inside it.
    static bool MayReachEntry(const std::string& folder, std::string_view folderPart,
                              const DirEntry& entry) {
        if (!entry.isLink && entry.name != "..")
            return true;
        std::string path = folder;
        AppendSeparator(path);
        path.append(folderPart.data(), folderPart.size());
        path += entry.name;
        return MayReach(path);
    }

    static bool Keep(void* context, const char* name, std::size_t length, bool isDirectory,
                     std::uint8_t& tag) {
        Listing& self = *static_cast<Listing*>(context);
        if (isDirectory)
            return !(length == 1 && name[0] == '.');
        unsigned matches = 0;
        for (std::size_t bit = 0; bit < self.m_masked.size(); ++bit) {
            if (self.m_masked[bit].Matches(std::string_view(name, length)))
                matches |= 1u << bit;
        }
        tag = static_cast<std::uint8_t>(matches);
        if (matches == 0 && !self.m_keepAll)
            return false;
        self.m_keptBytes += length + 2;
        return true;
    }

    const std::string& m_folder;
    const std::vector<std::string> m_pieces;
    std::vector<std::size_t> m_bitOf;       // the piece's bit in the tag, or kNoBit
    std::vector<WildcardPattern> m_masked;  // the pieces that have a bit, by bit
    bool m_keepAll = false;  // pieces without a bit: every file is kept and matched later
    const bool m_confined = IsConfined();
    bool m_outside = false;  // confined, and the folder lies outside the root
    bool m_folderRead = false;
    bool m_opened = false;
    // Asked as the entries come: all in Read on POSIX, during Write's walk on Windows.
    const DirFilter m_filter = {Keep, this};
    DirEnum m_dir;
    DirEntry m_entry;
    std::size_t m_keptBytes = 0;  // the text of the kept files: a tag, the name, a NUL each
};

}  // namespace

bool HasFolderPartBytes(const std::string& piece) {
    // A trail byte 0x5C taken for a backslash only costs the piece an enumeration of its own,
    // never a different result.
    return piece.find_first_of(kSeparatorBytes) != std::string::npos;
}

std::vector<std::string> PatternPieces(const std::string& patterns) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= patterns.size()) {
        std::size_t end = patterns.find(';', start);
        if (end == std::string::npos)
            end = patterns.size();
        if (end > start)
            pieces.push_back(patterns.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

void ListFolder(const std::string& folder, const std::string& patterns, ListingSink& sink) {
    Listing listing(folder, patterns);
    listing.Read();
    listing.Write(sink);
}

std::string ListedPatterns() {
    const char* stored = g_ini.Get(kSection, "extension");
    return *stored ? stored : kDefaultPatterns;
}
