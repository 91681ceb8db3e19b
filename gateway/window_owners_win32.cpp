#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gateway/window_owners.h"
#include "os/codepage.h"
#include "os/known_folder_win32.h"

namespace {

BOOL CALLBACK CollectWindow(HWND window, LPARAM into) {
    auto& owners = *reinterpret_cast<std::vector<WindowOwner>*>(into);
    if (owners.size() >= 4096)
        return TRUE;
    wchar_t name[257];
    const int length = GetClassNameW(window, name, 257);
    if (length <= 0)
        return TRUE;
    owners.push_back({Utf8FromWide(std::wstring(name, static_cast<std::size_t>(length))),
                      Utf8FromWide(WindowProgramPath(window)), IsWindowVisible(window) != FALSE});
    return TRUE;
}

}  // namespace

std::vector<WindowOwner> TopLevelWindowOwners() {
    std::vector<WindowOwner> all;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&all));
    // The shown ones first: a player's main window is one, unless it sits in the tray.
    std::stable_partition(all.begin(), all.end(),
                          [](const WindowOwner& owner) { return owner.visible; });
    std::vector<WindowOwner> owners;
    std::set<std::pair<std::string, std::string>> seen;
    for (WindowOwner& owner : all) {
        if (seen.insert({owner.windowClass, owner.program}).second)
            owners.push_back(std::move(owner));
    }
    return owners;
}
