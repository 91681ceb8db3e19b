#include "app/play_list.h"

#include "app/program.h"
#include "os/codepage.h"
#include "os/cp932.h"
#include "os/file_read.h"
#include "os/file_replace.h"
#include "os/full_path.h"

namespace {

// Whether `path` is absolute: "/..." on POSIX; on Windows a drive's "X:\" (or "X:/") or a
// network path "\\...".
bool IsAbsolute(const std::string& path) {
#ifdef _WIN32
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (path.size() >= 3 && letter(path[0]) && path[1] == ':' && (path[2] == '\\' || path[2] == '/'))
        return true;
    return path.size() >= 2 && path[0] == '\\' && path[1] == '\\';
#else
    return !path.empty() && path[0] == '/';
#endif
}

int HexValue(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

PlayListEntry EntryOfLine(std::string line) {
    PlayListEntry entry;
    std::string path = TextFromUtf8(line);
    // A line comes back from its code page form exactly only when it is UTF-8 and every
    // character of it has a code page form: anything else would name another file.
    const bool playable = Utf8FromText(path) == line && IsAbsolute(path) &&
                          path.size() <= kMaxPathBytes && MayReach(path);
    if (playable) {
        entry.shown = path.substr(FileNameStart(path));
        entry.path = std::move(path);
    } else {
        entry.shown = std::move(path);
    }
    entry.line = std::move(line);
    return entry;
}

}  // namespace

std::size_t FileNameStart(const std::string& path) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
#ifdef _WIN32
        if (IsCp932LeadByte(static_cast<unsigned char>(path[i]))) {
            ++i;
            continue;
        }
        if (path[i] == '\\' || path[i] == '/' || path[i] == ':')
            start = i + 1;
#else
        if (path[i] == '/')
            start = i + 1;
#endif
    }
    return start;
}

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

bool ReadPlayList(std::vector<PlayListEntry>& entries) {
    entries.clear();
    std::string text;
    FileFacts facts;
    if (ReadRegularFile(kPlaylistPath, kMaxPlayListBytes, kMaxPlayListBytes, text, facts) != 0)
        return false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::size_t cut = end;
        if (cut > start && text[cut - 1] == '\r')
            --cut;
        if (cut > start && text[start] != '#')
            entries.push_back(EntryOfLine(text.substr(start, cut - start)));
        start = end + 1;
    }
    return true;
}

std::string FileOfUrl(const std::string& url) {
    std::size_t at = 0;
    for (const char* head : {"file:///", "file://localhost/"}) {
        const std::string prefix(head);
        if (url.compare(0, prefix.size(), prefix) == 0) {
            at = prefix.size() - 1;  // the path keeps its "/"
            break;
        }
    }
    if (at == 0)
        return std::string();
    std::string file;
    for (std::size_t i = at; i < url.size(); ++i) {
        if (url[i] == '%' && i + 2 < url.size() && HexValue(url[i + 1]) >= 0 &&
            HexValue(url[i + 2]) >= 0) {
            file += static_cast<char>(HexValue(url[i + 1]) * 16 + HexValue(url[i + 2]));
            i += 2;
        } else {
            file += url[i];
        }
    }
    // A NUL names no file; the text would be cut where it is handed on.
    return file.find('\0') == std::string::npos ? file : std::string();
}

long long PlayingEntry(const std::vector<PlayListEntry>& entries, const NowPlaying& playing) {
#ifdef _WIN32
    if (playing.listLength >= 0 && playing.listLength == static_cast<long long>(entries.size()) &&
        playing.listPosition >= 0 && playing.listPosition < playing.listLength)
        return playing.listPosition;
    return -1;
#else
    const std::string file = FileOfUrl(playing.url);
    if (file.empty())
        return -1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].path.empty() && entries[i].line == file)
            return static_cast<long long>(i);
    }
    return -1;
#endif
}
