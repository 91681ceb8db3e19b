#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "os/std_streams.h"

// In text mode the runtime would turn each "\n" the program has already made CR LF into CR CR LF
// and stop reading the posted body at the byte 0x1A.
void SetBinaryStdStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}
