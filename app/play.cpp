#include "app/play.h"

#include <string>

#include "app/commands.h"
#include "app/control_page.h"
#include "app/program.h"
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

}  // namespace

int DoPlay() {
    std::vector<std::string> arguments = StartArgumentList(g_work.playerPath, g_work.playerOptions);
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
    for (const std::string& entry : entries) {
        std::string joined = folder + EntryName(entry);
        if (joined.size() > kMaxPathBytes || !MayReach(joined))
            return -1;
        arguments.push_back(std::move(joined));
    }
    return StartPlayer(g_work.playerPath, arguments);
}
