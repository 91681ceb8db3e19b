#include "app/cross_site.h"

// Placeholder until the guard is built: every command is allowed.
bool CommandAllowed(std::string& reason) {
    reason.clear();
    return true;
}
