#include "os/full_path.h"

// Placeholder until resolution is built.
int GetFullPath(const std::string&, std::string&) {
    return -1;
}
