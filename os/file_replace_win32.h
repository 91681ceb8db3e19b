// The open that reads a file ReplaceFileContents may be replacing, at the handle level, for the
// platform layer's own readers. Private to the *_win32.cpp files of os/: it includes windows.h.
#pragma once

#include <windows.h>

#include <string>

// Opens the existing file `wide` for reading as OpenReplacedFile does (os/file_replace.h): read,
// write and delete shared, so the reader lets a replacement through, and an open that meets a
// replacement in progress (busy: a sharing, lock or access violation; a folder is never busy)
// tried again for up to a second. The handle, for the caller to close (a FileHandle of
// os/handles_win32.h), or INVALID_HANDLE_VALUE: at once when the file is not there, else when it
// cannot be opened.
HANDLE OpenReplacedHandle(const std::wstring& wide);
