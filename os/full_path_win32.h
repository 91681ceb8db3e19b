// The full-path call of Windows at the wide level, for the platform layer's own files.
// Private to the *_win32.cpp files of os/.
#pragma once

#include <string>

// `wide` made absolute against the current directory, "." and ".." removed and every "/" a
// "\\", as GetFullPathNameW makes it, into `full`. False when it cannot be.
bool FullPathOfWide(const std::wstring& wide, std::wstring& full);

// The final path ("\\\\?\\" form) of the file or folder open on `handle` (a HANDLE), links and
// junctions followed, into `final`. False with the last error set.
bool FinalPathOfHandle(void* handle, std::wstring& final);

// The final path of what the full path `full` names, links followed, into `final`, and with
// `isFolder`, whether it is a folder. Opened with no access asked for, so a file that another
// program holds open, or one without read permission, still answers. False with the last error
// set.
bool FinalPathOf(const std::wstring& full, std::wstring& final, bool* isFolder = nullptr);

// Whether the final path `inner` is the final path `folder` or lies below it, compared without
// regard to case.
bool FinalPathWithin(const std::wstring& inner, const std::wstring& folder);
