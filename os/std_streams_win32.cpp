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

int WriteStdOutDirect(const char* data, std::size_t length) {
    const int fd = _fileno(stdout);
    while (length > 0) {
        // The runtime's write takes an unsigned count; a large text goes in pieces.
        const unsigned piece = length < (1u << 30) ? static_cast<unsigned>(length) : (1u << 30);
        const int n = _write(fd, data, piece);
        if (n <= 0)
            return -1;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return 0;
}
