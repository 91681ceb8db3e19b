// Whether the program's user can reach a desktop session, where a player is heard and
// controlled.
#pragma once

enum class SessionReach {
    kReachable,   // a session of the user's own, or none needed (Windows; root, a desktop user)
    kNoSession,   // a system user (www-data) without a session bus or runtime folder of its own
    kOtherUsers,  // the session named in the environment is another user's
};

// POSIX: kOtherUsers when XDG_RUNTIME_DIR names a folder, or DBUS_SESSION_BUS_ADDRESS a
// "unix:path=" socket, that another user owns or that lies in a folder closed to this user (a
// web server given the desktop user's session, which its own user may not enter); kNoSession when
// the user is a system user (not root, an id below 1000) and neither DBUS_SESSION_BUS_ADDRESS is
// set nor a runtime folder of its own (XDG_RUNTIME_DIR, else /run/user/UID) exists; otherwise
// kReachable. Root and ordinary users without a session count as reachable: they are what a
// terminal or a test runs as. Windows: always kReachable (the player's window is found in the web
// server's own session).
SessionReach ProgramSession();
