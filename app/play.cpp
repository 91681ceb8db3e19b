#include "app/commands.h"

// Placeholder until the play command is built.
int DoPlay() {
    return -1;
}
