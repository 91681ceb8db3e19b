// Starting a program detached from this process, and finding the program file to start.
// Linux (os/process_start_linux.cpp: fork, setsid, close-on-exec pipes, close_range); Windows
// starts its player with CreateProcessW in player/player_win32.cpp. The player's rules (which
// arguments, which environment) are the player's (player/player_posix.cpp). Texts are the
// host's bytes (UTF-8).
#pragma once

#include <string>
#include <vector>

// The program file `path` names, by the search rules of the exec family, in `located`: a bare
// name (no "/") is looked for in the current directory ("./" + name), then in each directory of
// PATH in order (the system's default search path when PATH is not set, as some web servers
// give a CGI program none); any other path is taken as it is. Only an executable regular file
// counts as found. Returns 0, or -1 when none is found (`located` is then unchanged).
int LocateProgram(const std::string& path, std::string& located);

// Starts the program file `file` with the argument words `argv` and the environment `envp` (a
// null-ended list of "NAME=value" texts, as execve(2) takes it), not waited for: in a session of
// its own, its standard streams on /dev/null, every signal at its default and none blocked, and no
// descriptor of this process's open in it; it is never this process's child or zombie. Flushes
// every stdio stream first. Returns 0 once its exec has succeeded; -1 when it could not be started,
// with `error` set to the errno of the step that failed (the exec's own, such as ENOENT, EACCES or
// ENOEXEC, when the file could not be run). On success `started`, when given, receives the
// program's process id (it is not this process's child, so by the time it is read the program
// may have ended already).
int StartDetached(const std::string& file, const std::vector<std::string>& argv, char* const* envp,
                  int& error, long* started = nullptr);
