// Standard streams in binary mode: the program writes CR LF itself, so the bytes on the wire
// are the same on every platform.
#pragma once

#include <cstddef>

// Puts standard input and standard output into binary mode (nothing to do on POSIX).
void SetBinaryStdStreams();

// Writes `length` bytes straight to the process's standard output, past the C stream and its
// buffer: the caller flushes stdout first, so that the bytes keep their order. A partial write
// is continued, and a write cut short by a signal is retried. Returns 0, or -1 when the output
// refuses the bytes (the reader has gone away), which leaves the rest unwritten.
int WriteStdOutDirect(const char* data, std::size_t length);
