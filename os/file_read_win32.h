// The part of ReadRegularFile that works on an opened handle, shared by the readers of
// os/file_read.h and os/file_beneath.h (Windows). Private to the *_win32.cpp files of os/.
#pragma once

#include <cstddef>
#include <string>

#include "os/file_read.h"

// Reads the file open on `handle` (a HANDLE) when it is a disk file, not a folder, of at most
// `limit` bytes: at most `want` bytes from its start into `contents`. 0 with `facts` filled, or
// -1 with `contents` empty.
int ReadOpenedRegularFile(void* handle, std::size_t limit, std::size_t want, std::string& contents,
                          FileFacts& facts);
