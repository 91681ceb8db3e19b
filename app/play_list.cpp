/*
 * Writes, edits and reads back the playlist file, and finds the entry that is playing. The file
 * holds UTF-8 while the program's paths are in its code page, so text is converted on the way in
 * and out. PlayList::Read keeps the file's text in one buffer and records entries as offsets into
 * it; Line, Path and AppendShown work from those and need a Read first. EditPlayList counts
 * entries by the same rule as Read, so an index from one holds in the other while the file is
 * unchanged.
 */
#include "app/play_list.h"

#include <cstring>

#include "app/program.h"
#include "html/html_escape.h"
#include "os/ascii.h"
#include "os/codepage.h"
#include "os/cp932.h"
#include "os/file_kind.h"
#include "os/file_read.h"
#include "os/file_replace.h"
#include "os/full_path.h"

namespace {

// Whether `path` names a regular file, as a play requires of what it hands the player: a
// folder would have the player open what it holds itself, links out of the root included.
bool IsRegularFile(const std::string& path) {
    return GetFileKind(path) == FileKind::kFile;
}

}  // namespace

bool MayPlayPath(const std::string& path) {
    // The file itself is looked at last, only for a path that passed the other tests.
    return IsAbsolutePath(path) && path.size() <= kMaxPathBytes && MayReach(path) &&
           IsRegularFile(path);
}

bool HoldsLineEnd(const std::string& text) {
    // The three are written "&#133;", "&#8232;" and "&#8233;" in the text (os/char_ref.h).
    return text.find_first_of("\r\n") != std::string::npos ||
           text.find("&#133;") != std::string::npos || text.find("&#8232;") != std::string::npos ||
           text.find("&#8233;") != std::string::npos;
}

// Each path becomes one line, so none may hold a line end; HoldsLineEnd tests for that.
std::string PlayListText(const std::vector<std::string>& paths) {
    std::string text = "#EXTM3U\n";
    for (const std::string& path : paths) {
        text += Utf8FromText(path);
        text += '\n';
    }
    return text;
}

int RecordPlayList(const std::vector<std::string>& paths) {
    return ReplaceFileContents(kPlaylistPath, PlayListText(paths)) == 0 ? 0 : -1;
}

// Reads, changes and replaces the file in separate steps, so the caller must keep other writers
// out meanwhile. A list that cannot be read is treated as one with no entries.
int EditPlayList(std::size_t at, std::size_t removed, const std::vector<std::string>& paths) {
    std::string text;
    FileFacts facts;
    if (ReadRegularFile(kPlaylistPath, kMaxPlayListBytes, kMaxPlayListBytes, text, facts) != 0)
        text = "#EXTM3U\n";
    else if (!text.empty() && text.back() != '\n')
        text += '\n';
    // Where entry `at` begins, with the comment lines right before it (its title, say; the
    // file's first line, its header, aside), and where the `removed` entries from it end;
    // the file's end when there are fewer entries.
    std::size_t start = text.size();
    // Both ends start at the end of the text, so an `at` past the last entry removes nothing and
    // appends.
    std::size_t stop = text.size();
    std::size_t entry = 0;
    std::size_t comments = std::string::npos;  // where the comments before this line begin
    for (std::size_t line = 0; line < text.size();) {
        std::size_t end = text.find('\n', line);
        end = end == std::string::npos ? text.size() : end + 1;
        // Blank lines, with or without a CR, are not entries, just as in Read.
        const bool empty = text[line] == '\n' || (text[line] == '\r' && end == line + 2);
        if (text[line] == '#') {
            if (comments == std::string::npos && line > 0)
                comments = line;
        } else if (!empty) {
            if (entry == at)
                start = comments == std::string::npos ? line : comments;
            // In "#EXTM3U\n#T\na\nb\n", at 0 and removed 1 give start 8 (the comment) and stop 13,
            // leaving b. The test on `start` matters when `removed` is 0: the sum then matches one
            // entry too early, before `start` is found, and stopping there would append instead of
            // insert.
            if (entry + 1 == at + removed && start != text.size()) {
                stop = end;
                break;
            }
            ++entry;
            comments = std::string::npos;
        } else {
            // A blank line parts a comment from the entry after it, so that comment stays when the
            // entry goes.
            comments = std::string::npos;
        }
        line = end;
    }
    if (removed == 0)
        stop = start;
    std::string inserted;
    for (const std::string& path : paths) {
        inserted += Utf8FromText(path);
        inserted += '\n';
    }
    text.replace(start, stop - start, inserted);
    // The limit is the one Read uses, so an edit that would make the list too long to read back is
    // refused and the file stays as it was.
    if (text.size() > kMaxPlayListBytes)
        return -1;
    return ReplaceFileContents(kPlaylistPath, text) == 0 ? 0 : -1;
}

bool PlayList::Read() {
    m_entries.clear();
    FileFacts facts;
    if (ReadRegularFile(kPlaylistPath, kMaxPlayListBytes, kMaxPlayListBytes, m_text, facts) != 0)
        return false;
    // One more than the line feeds, as the last line may lack one; an upper bound for the entries.
    std::size_t lines = 1;
    for (const char* p = m_text.data();
         (p = static_cast<const char*>(std::memchr(p, '\n', m_text.data() + m_text.size() - p)));
         ++p)
        ++lines;
    m_entries.reserve(lines);
    const bool confined = !g_work.rootFolder.empty();
    std::size_t start = 0;
    while (start < m_text.size()) {
        std::size_t end = m_text.find('\n', start);
        if (end == std::string::npos)
            end = m_text.size();
        std::size_t cut = end;
        if (cut > start && m_text[cut - 1] == '\r')
            --cut;
        // Ending each line with a NUL in the buffer lets AppendShown pass a pointer into it as a C
        // string, without a copy.
        if (end < m_text.size())
            m_text[end] = '\0';
        if (cut > start && m_text[start] != '#') {
            m_text[cut] = '\0';  // the CR, or the NUL already there
            Entry entry{start, cut - start, 0, false,
                        IsAsciiText(m_text.data() + start, cut - start)};
            // Most lines are ASCII: their code page form is the line itself, and without a
            // rootFolder nothing needs a text of its own.
            if (entry.ascii) {
                const std::string_view line(m_text.data() + start, cut - start);
                const std::string path(line);
                entry.playable = IsAbsolutePath(line) && line.size() <= kMaxPathBytes &&
                                 (!confined || MayReach(path)) && IsRegularFile(path);
                const std::size_t slash = line.find_last_of(kSeparatorBytes);
                // Counted from the line's start: "/music/a.mp3" gives 7. A line that is not
                // playable keeps 0 and is shown whole.
                entry.nameStart = entry.playable && slash != std::string_view::npos ? slash + 1 : 0;
            } else {
                const std::string line(m_text.data() + start, cut - start);
                const std::string path = TextFromUtf8(line);
                // The line must survive the way to the code page and back unchanged; otherwise the
                // converted path could name another file than the list does.
                entry.playable = Utf8FromText(path) == line && MayPlayPath(path);
            }
            m_entries.push_back(entry);
        }
        start = end + 1;
    }
    return true;
}

// The view points into the buffer, so it must not be used after another Read.
std::string_view PlayList::Line(std::size_t i) const {
    return std::string_view(m_text.data() + m_entries[i].start, m_entries[i].length);
}

// Empty for an entry that Read found not playable, so callers must expect that.
std::string PlayList::Path(std::size_t i) const {
    if (!m_entries[i].playable)
        return std::string();
    const std::string line(Line(i));
    return m_entries[i].ascii ? line : TextFromUtf8(line);
}

void PlayList::AppendShown(std::string& out, std::size_t i) const {
    const Entry& entry = m_entries[i];
    if (entry.ascii) {
        AppendHtmlEscaped(out, m_text.c_str() + entry.start + entry.nameStart);
        return;
    }
    std::string text = TextFromUtf8(std::string(Line(i)));
    // The name is looked for after conversion, with FileNameStart, because a trail byte in the
    // code page may equal a separator.
    if (entry.playable)
        text.erase(0, FileNameStart(text));
    AppendHtmlShown(out, text.c_str());
}

long long PlayingEntry(const PlayList& list, const NowPlaying& playing) {
    // Equal lengths are taken to mean that the player holds this very list, and its zero-based
    // position is then the index. This also tells apart two entries for the same file, which the
    // search by path below cannot: it gives the first.
    if (playing.listLength >= 0 && playing.listLength == static_cast<long long>(list.Size()) &&
        playing.listPosition >= 0 && playing.listPosition < playing.listLength)
        return playing.listPosition;
    const std::string file = FileOfUrl(playing.url);
    if (file.empty())
        return -1;
    for (std::size_t i = 0; i < list.Size(); ++i) {
        if (list.Playable(i) && list.Line(i) == file)
            return static_cast<long long>(i);
    }
    return -1;
}
