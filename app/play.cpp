#include "app/play.h"

#include <string>
#include <string_view>
#include <unordered_set>

#include "app/commands.h"
#include "app/control_page.h"
#include "app/play_list.h"
#include "app/program.h"
#include "os/codepage.h"
#include "os/file_replace.h"
#include "os/full_path.h"
#include "player/player.h"

std::vector<std::string> StartArgumentList(const std::string& playerPath,
                                           const std::string& options) {
    std::vector<std::string> arguments{playerPath};
    std::size_t pos = 0;
    while (arguments.size() < kOptionSlotEnd) {
        pos = options.find_first_not_of(' ', pos);
        if (pos == std::string::npos)
            break;
        std::size_t end = options.find(' ', pos);
        if (end == std::string::npos)
            end = options.size();
        arguments.push_back(options.substr(pos, end - pos));
        pos = end;
    }
    return arguments;
}

std::vector<std::string> SelectedEntries(const FormLookup& lookup, std::size_t usedSlots) {
    std::vector<std::string> entries;
    // Room for one more entry and the null after it.
    auto hasRoom = [&] { return usedSlots + entries.size() + 2 <= kArgumentSlots; };
    auto take = [&](const char* value) {
        std::string text(value);
        if (text.size() >= kEntryPrefixBytes)
            entries.push_back(std::move(text));
    };

    if (const char* single = lookup("FILE")) {
        if (hasRoom())
            take(single);
        return entries;
    }
    for (int k = 0; hasRoom(); ++k) {
        const char* value = lookup(("FILE" + std::to_string(k)).c_str());
        if (!value)
            break;
        take(value);
    }
    return entries;
}

namespace {

std::string EntryName(const std::string& entry) {
    return entry.substr(kEntryPrefixBytes);
}

// Makes the folder the current folder. The path is resolved, not checked for existence; a
// path that does not fit, before or after resolution, changes nothing, and neither does one
// the settings file cannot carry back (a line feed in a posted name): -1 then.
int OpenFolder(const std::string& path) {
    if (path.size() > kMaxPathBytes)
        return -1;
    std::string fullPath;
    if (GetFullPath(path, fullPath) != 0)
        return -1;
    // What is judged is what would be stored: the lexical resolution can take a ".." after a
    // link elsewhere than the file system would.
    if (!MayReach(path) || !MayReach(fullPath))
        return -1;
    // Saved under the lock the entry holds for every command.
    const int stored = StoreSetting("currentFolder", fullPath.c_str());
    RefetchCurrentFolder();
    return stored == 0 ? 0 : -1;
}

// The whole-folder playlist, built from the page's listing: every listed file once, at its
// first place, as one absolute UTF-8 path a line after "#EXTM3U".
class Playlist : public ListingSink {
public:
    // `folder` is the listed folder as a full path with its separator.
    explicit Playlist(const std::string& folder)
        : m_folder(folder), m_hostFolder(Utf8FromText(folder)), m_text("#EXTM3U\n") {}

    void Add(bool isFolder, std::string_view folderPart, const char* name) override {
        if (isFolder)
            return;
        std::string relative(folderPart);
        relative += name;
        // A line end inside a name would make its line two (the second one any path at all):
        // such a file is left out, as it could not be named by the list.
        if (relative.find_first_of("\r\n") != std::string::npos)
            return;
        if (!m_seen.insert(relative).second)
            return;
        if (folderPart.empty()) {
            if (m_folder.size() + relative.size() > kMaxPathBytes) {
                m_fits = false;
                return;
            }
            m_text += m_hostFolder;
            m_text += Utf8FromText(relative);
        } else {
            // A piece's own folder part may hold "." or "..": its files get their full path.
            std::string full;
            if (GetFullPath(m_folder + relative, full) != 0) {
                m_fits = false;
                return;
            }
            // The listing judged the path as the file system resolves it; this lexical form
            // can take a ".." after a link elsewhere, so under a rootFolder it is judged too.
            if (!MayReach(full))
                return;
            m_text += Utf8FromText(full);
        }
        m_text += '\n';
        ++m_count;
    }

    // Whether every listed file's path fits the platform's limit.
    bool Fits() const { return m_fits; }
    std::size_t Count() const { return m_count; }
    const std::string& Text() const { return m_text; }

private:
    const std::string& m_folder;
    const std::string m_hostFolder;
    std::string m_text;
    std::unordered_set<std::string> m_seen;
    std::size_t m_count = 0;
    bool m_fits = true;
};

// Plays every file the page lists for the current folder through the playlist file. An empty
// list, a listed path that does not fit (the whole request is refused, as for a selection), or
// a playlist that cannot be written starts nothing and leaves the old playlist as it was.
int PlayWholeFolder(std::vector<std::string> arguments) {
    if (arguments.size() + 2 > kArgumentSlots)
        return -1;
    std::string folder;
    std::string listPath;
    if (GetFullPath(g_work.currentFolder, folder) != 0 || GetFullPath(kPlaylistPath, listPath) != 0)
        return -1;
    AppendSeparator(folder);
    Playlist playlist(folder);
    ListCurrentFolder(playlist);
    if (playlist.Count() == 0 || !playlist.Fits())
        return -1;
    // Written under the settings lock the entry holds for every command, so two whole-folder
    // plays at the same moment each replace the file whole.
    if (ReplaceFileContents(kPlaylistPath, playlist.Text()) != 0)
        return -1;
    arguments.push_back(listPath);
    return StartOnlyPlayer(g_work.playerClass, g_work.playerPath, arguments);
}

}  // namespace

int DoPlay() {
    std::vector<std::string> arguments = StartArgumentList(g_work.playerPath, g_work.playerOptions);
    if (g_html.GetFormValue("ALL"))
        return PlayWholeFolder(std::move(arguments));
    const std::vector<std::string> entries = SelectedEntries(
        [](const char* name) { return g_html.GetFormValue(name); }, arguments.size());
    if (entries.empty())
        return -1;

    std::string folder = g_work.currentFolder;
    AppendSeparator(folder);
    if (entries.front()[0] == 'F')
        return OpenFolder(folder + EntryName(entries.front()));

    // Every entry is joined, whatever its prefix. A path that does not fit refuses the whole
    // request: playing part of a selection, or a cut path that names another file, would
    // surprise more than nothing happening.
    std::vector<std::string> played;
    for (const std::string& entry : entries) {
        std::string joined = folder + EntryName(entry);
        std::string full;
        if (joined.size() > kMaxPathBytes || !MayReach(joined) || GetFullPath(joined, full) != 0)
            return -1;
        arguments.push_back(std::move(joined));
        played.push_back(std::move(full));
    }
    const int started = StartOnlyPlayer(g_work.playerClass, g_work.playerPath, arguments);
    // The list being played, in the order the player got it, under the settings lock the entry
    // holds for every command; a play that started nothing leaves the last list as it was.
    if (started == 0)
        RecordPlayList(played);
    return started;
}
