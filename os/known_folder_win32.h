// The system's known folders and the program behind a window, for the player's search and the
// gateway. Private to the *_win32.cpp files: it includes windows.h.
#pragma once

// clang-format off
#include <windows.h>
#include <knownfolders.h>
#include <shtypes.h>
// clang-format on

#include <string>

// The known folder `id` (FOLDERID_Music, FOLDERID_ProgramFiles, ...), empty when the system
// names none for this user.
std::wstring KnownFolderPath(REFKNOWNFOLDERID id);

// The full path of the executable of the process that owns `window`, empty when the window is
// gone or its process cannot be asked (another user's, a protected one).
std::wstring WindowProgramPath(HWND window);
