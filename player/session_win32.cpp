/*
 * Reports the session as reachable unconditionally, consulting neither environment nor user.
 */
#include "player/session.h"

SessionReach ProgramSession() {
    return SessionReach::kReachable;
}
