// Standard streams in binary mode: the program writes CR LF itself, so the bytes on the wire
// are the same on every platform.
#pragma once

// Puts standard input and standard output into binary mode (nothing to do on POSIX).
void SetBinaryStdStreams();
