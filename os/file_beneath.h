// Reading a file that must lie inside one folder, judged on the file that was opened rather
// than on its name: between a check of the name and an open by the name again, a link put in
// the file's place (by whoever may write inside the folder) would be followed out of it.
#pragma once

#include <cstddef>
#include <string>

#include "os/file_read.h"

// Reads `path` (code page 932, converted at this boundary) as ReadRegularFile does, and only
// when the file opened lies inside the folder `folder` (the folder itself excluded), both
// judged as the file system resolves them. The file is opened once and what was opened is what
// is judged. Linux: the folder part of `path` is resolved, must lie inside `folder`, and the
// rest is opened from `folder` with openat2(RESOLVE_BENEATH), which fails on any step out of it
// (a "..", a link leading out); where it refuses an absolute link, the file is opened as any
// open follows it and judged by the path /proc gives what was opened; on a kernel without
// openat2, component by component with no link followed. Windows: the final path of the opened
// handle must lie inside the final path of `folder` (compared without regard to case). Returns 0
// with `contents` and `facts` filled, or -1 with `contents` empty.
int ReadRegularFileBeneath(const std::string& folder, const std::string& path, std::size_t limit,
                           std::size_t want, std::string& contents, FileFacts& facts);
