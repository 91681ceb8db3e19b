// The full-path call of Windows at the wide level, for the platform layer's own files.
// Private to the *_win32.cpp files of os/.
#pragma once

#include <string>

// `wide` made absolute against the current directory, "." and ".." removed and every "/" a
// "\\", as GetFullPathNameW makes it, into `full`. False when it cannot be.
bool FullPathOfWide(const std::wstring& wide, std::wstring& full);
