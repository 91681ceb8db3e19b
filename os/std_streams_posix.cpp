#include "os/std_streams.h"

// POSIX streams never translate line ends.
void SetBinaryStdStreams() {}
