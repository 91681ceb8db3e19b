#include "app/play.h"

#include <string>
#include <string_view>
#include <unordered_set>

#include "app/commands.h"
#include "app/folder_listing.h"
#include "app/library_search.h"
#include "app/play_list.h"
#include "app/program.h"
#include "app/said.h"
#include "os/codepage.h"
#include "os/file_kind.h"
#include "os/file_replace.h"
#include "os/full_path.h"
#include "player/player.h"
#include "player/queue.h"
#include "player/transport.h"

std::vector<std::string> StartArgumentList(const std::string& playerPath,
                                           const std::string& options) {
    std::vector<std::string> arguments{playerPath};
    // The control the queue needs (mpv's IPC socket), before the user's own words, which may
    // override it.
    for (std::string& option : QueueStartOptions(playerPath))
        arguments.push_back(std::move(option));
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

int StartForControl(const std::vector<std::string>& arguments) {
    const PlayerHandle before = FindPlayer(g_work.playerClass);
    const bool silent = before != kNoPlayer && !OffersControl(before, g_work.playerClass);
    int error = 0;
    unsigned long started = 0;
    std::vector<std::string> searched;
    if (StartOnlyPlayer(g_work.playerClass, g_work.playerPath, arguments, &error, &started,
                        &searched) != 0) {
        SayStartFailed(g_work.playerPath, error, searched);
        return -1;
    }
    if (!silent && AwaitControllable(started, g_work.playerClass) == StartWait::kEnded &&
        FindPlayer(g_work.playerClass) == kNoPlayer)
        SayPlayerEnded(g_work.playerPath);
    return 0;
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

// Whether `name` is a bare name, as the page lists it: no folder part before its file name
// (FileNameStart: no separator, on Windows no drive's colon either, looked for by characters,
// since a trail byte may be 0x5C). Any other name was not listed by the page, and could lead
// anywhere the text of a path can.
bool IsBareName(const std::string& name) {
    return FileNameStart(name) == 0;
}

// The path of the file `name` in the folder `resolvedFolder` (a path of GetResolvedPath, with its
// separator) when it may reach the player: a bare name of a regular file (links followed; a
// folder, a device or a pipe is never handed on), inside the rootFolder if one is set, and short
// enough. False otherwise.
bool PlayablePath(const std::string& resolvedFolder, const std::string& name, std::string& path) {
    path = resolvedFolder + name;
    return IsBareName(name) && path.size() <= kMaxPathBytes &&
           GetFileKind(path) == FileKind::kFile && MayReach(path);
}

// The current folder as the file system resolves it (os/full_path.h), with its separator: what
// the listing read, and what every path given to the player is joined to. So a path joined to it
// is absolute (nothing joined can begin like an option of the player), and under a link and ".."
// it names the file that was listed, not the one the text of the path would name.
bool ResolvedCurrentFolder(std::string& folder) {
    if (GetResolvedPath(g_work.currentFolder, folder) != 0)
        return false;
    AppendSeparator(folder);
    return true;
}

// The whole-folder playlist, built from the page's listing: every listed file once, at its
// first place, as one absolute UTF-8 path a line after "#EXTM3U".
class WholeFolderList : public ListingSink {
public:
    // `folder` is the listed folder as the file system resolves it, with its separator.
    explicit WholeFolderList(const std::string& folder)
        : m_folder(folder), m_hostFolder(Utf8FromText(folder)), m_text("#EXTM3U\n") {}

    void Add(bool isFolder, std::string_view folderPart, const char* name) override {
        if (isFolder)
            return;
        std::string relative(folderPart);
        relative += name;
        // A line end inside a name would make its line two (the second one any path at all):
        // such a file is left out, as it could not be named by the list.
        if (HoldsLineEnd(relative))
            return;
        std::string path;
        if (folderPart.empty()) {
            if (m_folder.size() + relative.size() > kMaxPathBytes) {
                m_fits = false;
                return;
            }
            path = m_folder + name;
        } else {
            // A piece's own folder part may hold "." or ".." and links: it is resolved as the
            // file system resolved it for the listing, and the name joined to that.
            if (folderPart != m_partText) {
                m_partText = std::string(folderPart);
                m_partFolder.clear();
                if (GetResolvedPath(m_folder + m_partText, m_partFolder) == 0)
                    AppendSeparator(m_partFolder);
                else
                    m_partFolder.clear();
            }
            if (m_partFolder.empty())
                return;
            path = m_partFolder + name;
            if (path.size() > kMaxPathBytes) {
                m_fits = false;
                return;
            }
            if (!MayReach(path))
                return;
        }
        // Each file once, however many pieces (or ways through links) list it. The listing
        // gives no folder (a link to one counts as one), so nothing here is opened as a folder.
        if (!m_seen.insert(path).second)
            return;
        if (folderPart.empty()) {
            m_text += m_hostFolder;
            m_text += Utf8FromText(name);
        } else {
            m_text += Utf8FromText(path);
        }
        m_text += '\n';
        m_paths.push_back(path);
        ++m_count;
    }

    // Whether every listed file's path fits the platform's limit.
    bool Fits() const { return m_fits; }
    std::size_t Count() const { return m_count; }
    const std::string& Text() const { return m_text; }
    // The listed files' paths, in the list's order.
    std::vector<std::string>& Paths() { return m_paths; }

private:
    const std::string& m_folder;
    const std::string m_hostFolder;  // m_folder in UTF-8
    std::string m_partText;          // the folder part last resolved
    std::string m_partFolder;        // ... and what it resolved to, with its separator; empty: none
    std::string m_text;
    std::unordered_set<std::string> m_seen;
    std::vector<std::string> m_paths;
    std::size_t m_count = 0;
    bool m_fits = true;
};

// Plays every file the page lists for the current folder through the playlist file. An empty
// list, a listed path that does not fit (the whole request is refused, as for a selection), or
// a playlist that cannot be written starts nothing and leaves the old playlist as it was.
// The files the current folder lists, as the page lists them, into `playlist` (made for the
// folder's resolved path); false when it lists none (said, app/said.h) or they do not fit.
bool ListWholeFolder(WholeFolderList& playlist) {
    ListFolder(g_work.currentFolder, ListedPatterns(), playlist);
    if (playlist.Count() == 0) {
        SayNothingPlayable();
        return false;
    }
    return playlist.Fits();
}

// The full path of the one file a search result's entries name ("M:" and its path under the
// searched folder, checked again now: FoundFilePath); false for anything else.
bool FoundEntryPath(const std::vector<std::string>& entries, std::string& path) {
    return entries.size() == 1 && entries.front().compare(0, kEntryPrefixBytes, "M:") == 0 &&
           FoundFilePath(EntryName(entries.front()), path);
}

int PlayWholeFolder(std::vector<std::string> arguments) {
    if (arguments.size() + 2 > kArgumentSlots)
        return -1;
    std::string folder;
    std::string listPath;
    // A current folder that is not there lists nothing either.
    if (!ResolvedCurrentFolder(folder)) {
        SayNothingPlayable();
        return -1;
    }
    if (GetFullPath(kPlaylistPath, listPath) != 0)
        return -1;
    WholeFolderList playlist(folder);
    if (!ListWholeFolder(playlist))
        return -1;
    // Written under the settings lock the entry holds for every command, so two whole-folder
    // plays at the same moment each replace the file whole.
    if (ReplaceFileContents(kPlaylistPath, playlist.Text()) != 0)
        return -1;
    arguments.push_back(listPath);
    return StartForControl(arguments);
}

// Plays the one file a search result names by its path under the searched folder, checked
// again now (FoundFilePath): a file entry ("M:") alone, never a folder or a selection.
int PlayFound(std::vector<std::string> arguments, const std::vector<std::string>& entries) {
    std::string path;
    if (!FoundEntryPath(entries, path))
        return -1;
    arguments.push_back(path);
    const int started = StartForControl(arguments);
    if (started == 0)
        RecordPlayList({path});
    return started;
}

}  // namespace

int ChosenFiles(std::vector<std::string>& paths) {
    const auto field = [](const char* name) { return g_html.GetFormValue(name); };
    // A search result: its one file, named under the searched folder and checked again now.
    if (g_html.GetFormValue("FOUND") && !g_html.GetFormValue("ALL")) {
        std::string path;
        if (!FoundEntryPath(SelectedEntries(field, 0), path))
            return -1;
        paths = {std::move(path)};
        return 0;
    }
    std::string folder;
    if (!ResolvedCurrentFolder(folder)) {
        SayNothingPlayable();
        return -1;
    }
    if (g_html.GetFormValue("ALL")) {
        WholeFolderList playlist(folder);
        if (!ListWholeFolder(playlist))
            return -1;
        paths = std::move(playlist.Paths());
        return 0;
    }
    const std::vector<std::string> entries = SelectedEntries(field, 0);
    if (entries.empty()) {
        SayNothingSelected();
        return -1;
    }
    std::vector<std::string> chosen;
    for (const std::string& entry : entries) {
        std::string path;
        if (entry[0] == 'F' || !PlayablePath(folder, EntryName(entry), path))
            return -1;
        chosen.push_back(std::move(path));
    }
    paths = std::move(chosen);
    return 0;
}

int DoPlay() {
    std::vector<std::string> arguments = StartArgumentList(g_work.playerPath, g_work.playerOptions);
    if (g_html.GetFormValue("ALL"))
        return PlayWholeFolder(std::move(arguments));
    const std::vector<std::string> entries = SelectedEntries(
        [](const char* name) { return g_html.GetFormValue(name); }, arguments.size());
    if (entries.empty()) {
        SayNothingSelected();
        return -1;
    }
    if (g_html.GetFormValue("FOUND"))
        return PlayFound(std::move(arguments), entries);

    if (entries.front()[0] == 'F') {
        std::string folder = g_work.currentFolder;
        AppendSeparator(folder);
        return OpenFolder(folder + EntryName(entries.front()));
    }

    // Every entry is joined, whatever its prefix, and must name a file (PlayablePath). One that
    // does not refuses the whole request: playing part of a selection, or a cut path that names
    // another file, would surprise more than nothing happening; and a folder handed to the
    // player would be opened by the player itself, with none of the listing's limits. The list
    // being played records the same absolute paths the player gets.
    std::string folder;
    if (!ResolvedCurrentFolder(folder))
        return -1;
    std::vector<std::string> played;
    for (const std::string& entry : entries) {
        std::string path;
        if (!PlayablePath(folder, EntryName(entry), path))
            return -1;
        played.push_back(path);
        arguments.push_back(std::move(path));
    }
    const int started = StartForControl(arguments);
    // The list being played, in the order the player got it, under the settings lock the entry
    // holds for every command; a play that started nothing leaves the last list as it was.
    if (started == 0)
        RecordPlayList(played);
    return started;
}
