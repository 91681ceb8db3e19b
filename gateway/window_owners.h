// The programs behind the desktop's windows, for --find-player. Windows:
// gateway/window_owners_win32.cpp.
#pragma once

#include <string>
#include <vector>

// The top-level windows of this desktop: each window class with the full path of the
// executable of its process (UTF-8; empty when that process cannot be asked), each pair once
// (the first window of it counts), the shown windows first, else in the order the system
// lists them.
struct WindowOwner {
    std::string windowClass;
    std::string program;
    bool visible = false;
};
std::vector<WindowOwner> TopLevelWindowOwners();
