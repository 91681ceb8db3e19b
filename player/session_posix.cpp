#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "player/session.h"

namespace {

// The ids below this are the system's own users (Debian's UID_MIN).
const uid_t kFirstDesktopUser = 1000;

// Whether `path` exists, and then whether another user than this one owns it. A path in a
// folder closed to this user (another user's /run/user/UID, mode 0700) counts as another's.
bool OwnedByAnother(const std::string& path, bool& exists) {
    struct stat info;
    if (path.empty()) {
        exists = false;
        return false;
    }
    if (stat(path.c_str(), &info) != 0) {
        exists = errno == EACCES;
        return exists;
    }
    exists = true;
    return info.st_uid != getuid();
}

}  // namespace

SessionReach ProgramSession() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    bool exists = false;
    if (runtime && *runtime && OwnedByAnother(runtime, exists))
        return SessionReach::kOtherUsers;
    const char* const kUnixPath = "unix:path=";
    if (bus && std::strncmp(bus, kUnixPath, std::strlen(kUnixPath)) == 0) {
        std::string socket = bus + std::strlen(kUnixPath);
        socket = socket.substr(0, socket.find(','));
        if (OwnedByAnother(socket, exists))
            return SessionReach::kOtherUsers;
    }
    const uid_t user = getuid();
    if (user == 0 || user >= kFirstDesktopUser || (bus && *bus))
        return SessionReach::kReachable;
    const std::string folder =
        runtime && *runtime ? std::string(runtime)
                            : "/run/user/" + std::to_string(static_cast<unsigned long>(user));
    OwnedByAnother(folder, exists);
    return exists ? SessionReach::kReachable : SessionReach::kNoSession;
}
