#include <errno.h>
#include <unistd.h>

#include "os/handles_posix.h"
#include "os/std_streams.h"

// POSIX streams never translate line ends.
void SetBinaryStdStreams() {}

int WriteStdOutDirect(const char* data, std::size_t length) {
    return WriteAll(STDOUT_FILENO, data, length);
}
