#include "app/cover.h"

#include <cstdio>
#include <cstring>

#include "app/program.h"
#include "os/ascii.h"
#include "os/codepage.h"
#include "os/dir_enum.h"
#include "os/file_beneath.h"
#include "os/file_read.h"
#include "os/full_path.h"
#include "os/std_streams.h"

namespace {

// Enough of a file's start to tell every one of the four kinds.
const std::size_t kMagicBytes = 12;

const char* const kCoverNames[] = {"cover", "folder", "front", "album"};
const char* const kCoverExtensions[] = {".jpg", ".jpeg", ".png", ".webp"};
const int kNoRank = 16;

// The Content-Type the first bytes of a picture give, or null when they are of none of the
// four kinds.
const char* PictureType(const std::string& head) {
    const auto starts = [&](const char* magic, std::size_t length, std::size_t at = 0) {
        return head.size() >= at + length && std::memcmp(head.data() + at, magic, length) == 0;
    };
    if (starts("\xFF\xD8\xFF", 3))
        return "image/jpeg";
    if (starts("\x89PNG\r\n\x1A\n", 8))
        return "image/png";
    if (starts("GIF87a", 6) || starts("GIF89a", 6))
        return "image/gif";
    if (starts("RIFF", 4) && starts("WEBP", 4, 8))
        return "image/webp";
    return nullptr;
}

bool SameLetters(const char* name, std::size_t length, const char* expected) {
    return EqualFoldingAscii(std::string_view(name, length), expected);
}

// The place of a name among the cover names (names first, then extensions), or kNoRank.
int CoverRank(const char* name, std::size_t length) {
    for (int n = 0; n < 4; ++n) {
        const std::size_t stem = std::strlen(kCoverNames[n]);
        if (length <= stem || !SameLetters(name, stem, kCoverNames[n]))
            continue;
        for (int e = 0; e < 4; ++e) {
            if (SameLetters(name + stem, length - stem, kCoverExtensions[e]))
                return n * 4 + e;
        }
    }
    return kNoRank;
}

// The enumeration's filter: keeps the files with a cover name, tagged with their rank.
bool KeepCoverName(void*, const char* name, std::size_t length, bool isDirectory,
                   std::uint8_t& tag) {
    const int rank = isDirectory ? kNoRank : CoverRank(name, length);
    tag = static_cast<std::uint8_t>(rank);
    return rank != kNoRank;
}

// A letters-and-digits key of the file's path, size and version (64-bit FNV-1a).
std::string KeyOf(const std::string& path, const FileFacts& facts) {
    unsigned long long hash = 14695981039346656037ULL;
    const auto mix = [&](const void* data, std::size_t length) {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < length; ++i) hash = (hash ^ p[i]) * 1099511628211ULL;
    };
    mix(path.data(), path.size());
    mix(&facts.size, sizeof facts.size);
    mix(&facts.stamp, sizeof facts.stamp);
    static const char kDigits[] = "0123456789abcdef";
    std::string key;
    for (int shift = 60; shift >= 0; shift -= 4) key += kDigits[(hash >> shift) & 15];
    return key;
}

// Whether `path` passes the checks of a cover; fills `cover` when it does.
bool TryCover(const std::string& path, bool whole, Cover& cover) {
    // A root that cannot be read confines to nothing.
    if (path.empty() || g_work.rootUnreadable)
        return false;
    FileFacts facts;
    std::string contents;
    const std::size_t want = whole ? kMaxCoverBytes : kMagicBytes;
    // Under a root the file opened is what is judged, not its name, which a link put in its
    // place could turn outside between a check and the open.
    const int read = g_work.rootFolder.empty()
                         ? ReadRegularFile(path, kMaxCoverBytes, want, contents, facts)
                         : ReadRegularFileBeneath(g_work.rootFolder, path, kMaxCoverBytes, want,
                                                  contents, facts);
    if (read != 0)
        return false;
    const char* type = PictureType(contents);
    if (!type || (whole && contents.size() != facts.size))
        return false;
    cover.path = path;
    cover.type = type;
    cover.key = KeyOf(path, facts);
    cover.contents = std::move(contents);
    return true;
}

}  // namespace

std::string PlayingFile(const NowPlaying& playing, const PlayList& list) {
    const std::string host = FileOfUrl(playing.url);
    if (host.empty()) {
        const long long at = PlayingEntry(list, playing);
        return at >= 0 ? list.Path(static_cast<std::size_t>(at)) : std::string();
    }
    std::string path = TextFromUtf8(host);
    // A name the code page cannot hold exactly would name another file.
    return Utf8FromText(path) == host ? path : std::string();
}

bool FindCover(const NowPlaying& playing, const std::string& playingFile, bool whole,
               Cover& cover) {
    const std::string artFile = FileOfUrl(playing.artUrl);
    if (!artFile.empty()) {
        const std::string path = TextFromUtf8(artFile);
        if (Utf8FromText(path) == artFile && TryCover(path, whole, cover))
            return true;
    }
    const std::string folder = playingFile.substr(0, FileNameStart(playingFile));
    if (folder.empty())
        return false;
    // Only the names of a cover are kept by the enumeration, so a folder of many files costs
    // no more than its reading.
    const DirFilter filter = {KeepCoverName, nullptr};
    DirEnum dir;
    DirEntry entry;
    std::vector<std::string> found[kNoRank];
    if (dir.Open(folder + "*", entry, &filter)) {
        do {
            if (!entry.isDirectory && entry.tag < kNoRank)
                found[entry.tag].push_back(entry.name);
        } while (dir.Next(entry));
    }
    for (const std::vector<std::string>& names : found) {
        for (const std::string& name : names) {
            if (TryCover(folder + name, whole, cover))
                return true;
        }
    }
    return false;
}

int SendCover() {
    NowPlaying playing;
    PlayList list;
    Cover cover;
    bool found = AskNowPlayingOfClass(g_work.playerClass, playing) == 0;
    // A player that names what plays only by its place in its list needs the recorded list to
    // tell the file.
    found = found && (playing.listPosition < 0 || list.Read());
    found = found && FindCover(playing, PlayingFile(playing, list), true, cover);
    if (!found) {
        AnswerPlainText("Status: 404 Not Found", Message::kNoPicture);
        return 0;
    }
    // The picture goes out as it is, past the response object, which would turn its line
    // feeds into CR LF.
    std::string head = "Content-type: ";
    head += cover.type;
    head += "\r\nContent-Length: ";
    head += std::to_string(cover.contents.size());
    head += "\r\n";
    head += kResourcePolicyHeaderLine;
    head += "\r\n\r\n";
    std::fflush(stdout);
    if (WriteStdOutDirect(head.data(), head.size()) == 0)
        WriteStdOutDirect(cover.contents.data(), cover.contents.size());
    return 0;
}
