// The user's folders the gateway names: the Music folder that the first settings open on, and
// the folder of tunlet's own state. Windows: the known folders (gateway/user_folders_win32.cpp).
#pragma once

#include <string>

// The user's Music folder (the system's known folder) in code page 932, exactly, and as UTF-8
// for the gateway's lines. False when the system names none, or when a character of it has no
// code page 932 form (the settings file could not name it).
bool MusicFolder(std::string& text, std::string& utf8);

// The folder of tunlet's own files under the user's local application data
// ("%LOCALAPPDATA%\tunlet"), made when missing; empty when it cannot be.
std::string LocalStateFolder();
