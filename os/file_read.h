// Reading a file that the program did not write for itself and that may be anything: the
// recorded list being played (edited by hand, perhaps) and a cover picture.
#pragma once

#include <cstddef>
#include <string>

// What is known of a file read by ReadRegularFile.
struct FileFacts {
    unsigned long long size = 0;
    // Changes whenever the file is written (POSIX: st_mtim and st_ino; Windows: the last
    // write time), so that it tells one version of the file from another.
    unsigned long long stamp = 0;
};

// Reads the file `path` (code page 932, converted at this boundary) when it is a regular file
// of at most `limit` bytes: a folder, FIFO, device or socket is refused without waiting on it,
// and a link counts as what it leads to. At most `want` bytes from its start go into
// `contents` (the whole file when `want` is at least its size). Returns 0 with `facts`
// filled, or -1 with `contents` empty when the file cannot be opened or read, is no regular
// file or is larger than `limit`.
int ReadRegularFile(const std::string& path, std::size_t limit, std::size_t want,
                    std::string& contents, FileFacts& facts);
