#include <errno.h>
#include <unistd.h>

#include "os/std_streams.h"

// POSIX streams never translate line ends.
void SetBinaryStdStreams() {}

bool WriteStdOutDirect(const char* data, std::size_t length) {
    while (length > 0) {
        ssize_t n = write(STDOUT_FILENO, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}
