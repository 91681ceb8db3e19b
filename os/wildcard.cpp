#include "os/wildcard.h"

// Placeholder until the matcher is built.
bool WildcardMatch(const std::string&, const std::string&) {
    return false;
}
