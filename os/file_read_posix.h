// The part of ReadRegularFile that works on an opened descriptor, shared by the readers of
// os/file_read.h and os/file_beneath.h (POSIX).
#pragma once

#include <cstddef>
#include <string>

#include "os/file_read.h"

// Reads the file open on `descriptor` when it is a regular file of at most `limit` bytes: at
// most `want` bytes from its start into `contents`. 0 with `facts` filled, or -1 with
// `contents` empty.
int ReadOpenedRegularFile(int descriptor, std::size_t limit, std::size_t want,
                          std::string& contents, FileFacts& facts);
