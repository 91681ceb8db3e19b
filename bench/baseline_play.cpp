// Floor (h) of the whole-process benchmarks: what any command that plays a whole folder through
// a list file must do.
//   bench_floor_play FOLDER PATTERNS LIST PLAYER CLASS
// It starts, reads the posted body (CONTENT_LENGTH bytes of standard input), reads the folder
// FOLDER once and keeps the files that match PATTERNS, sorted as the page lists them
// (bench/floor_listing.h), replaces the file LIST durably by "#EXTM3U" and their full paths, one
// a line (bench/floor_command.h), looks through the process table once for a player by the name
// CLASS (bench/floor_process.h), starts PLAYER with LIST, detached, and answers the redirect.
// The start is the least a detached one takes: one posix_spawn, in a session of its own, with
// /dev/null for its standard streams, a clean signal state, and a failed exec reported back.
// Exits 1 when a step fails, so that a floor that did nothing cannot pass. Built with the same
// compiler, flags and static runtime as tunlet.
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "floor_command.h"
#include "floor_listing.h"
#include "floor_process.h"

extern char** environ;

namespace {

// Starts `program` with the one argument `list` in a session of its own; false when it could
// not be started.
bool StartDetached(const char* program, const char* list) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char* const argv[] = {const_cast<char*>(program), const_cast<char*>(list), nullptr};
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, program, &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6)
        return 2;
    std::string body;
    if (!floor_command::ReadPostedBody(body))
        return 1;
    // Every path in the list is absolute and names the file that was listed.
    char folder[PATH_MAX];
    if (!realpath(argv[1], folder))
        return 1;
    floor_listing::Listing listing;
    if (!floor_listing::ReadSorted(
            folder, argv[2], false, [](const char* name) { return std::string_view(name); },
            listing))
        return 1;
    const std::string_view prefix(folder);
    std::string text = "#EXTM3U\n";
    text.reserve(text.size() + listing.text.size() + listing.names.size() * (prefix.size() + 2));
    for (const floor_listing::Name& name : listing.names) {
        text += prefix;
        text += '/';
        text.append(listing.Of(name), name.length);
        text += '\n';
    }
    if (listing.names.empty() || !floor_command::ReplaceDurably(argv[3], text))
        return 1;
    // One player at a time: a running one would be ended here; the benchmark's class has none.
    if (floor_process::FindProcess(argv[5]) != 0)
        return 1;
    if (!StartDetached(argv[4], argv[3]))
        return 1;
    std::fputs("Location: tunlet.exe\r\n\r\n", stdout);
    return 0;
}
