// Starting a program detached from this process, and finding the program file to start. One
// file per platform: Linux (os/process_start_linux.cpp: fork, setsid, close-on-exec pipes,
// close_range) and Windows (os/process_start_win32.cpp: the system's program search, the
// environment block and CreateProcessW; os/process_start_win32.h adds the start with the
// caller's standard streams). Which arguments and which environment a program gets is its
// starter's rule (the player's in player/, the gateway's for its CGI program). Texts are the
// host's own: bytes (UTF-8) on Linux, UTF-16 on Windows.
#pragma once

#include <string>
#include <vector>

#ifdef _WIN32
#include <string_view>

// The program file a start of `path` runs, by the system's search for a program named on a
// command line: `path` itself (a relative one against the current folder), then, unless it
// holds a "/", `path` joined to each folder of PATH in order; at each place the path as it is
// when its last component holds a ".", else the first of it with ".com", ".exe", ".bat" and
// ".cmd" that is a file. Returns 0, or -1 when none is found (`located` is then unchanged).
int LocateProgram(const std::wstring& path, std::wstring& located);

// Where a Windows user expects a program named only by its file name `name` ("vlc.exe") that
// LocateProgram does not find: the App Paths entry of `name` in the registry (the user's, then
// the machine's; its default value, quotes around it taken off), then a folder one or two levels
// below Program Files, then below Program Files (x86) (nearer ones first, at most 4000 folders
// looked at all told, no reparse point followed). Only a file counts as found. Each place looked
// at is added to `searched` in order: "HKEY_CURRENT_USER\\Software\\...\\App Paths\\" + name,
// its HKEY_LOCAL_MACHINE twin, and each Program Files folder. Returns 0, or -1 when none holds
// it (`located` is then unchanged).
int LocateInstalledProgram(const std::wstring& name, std::wstring& located,
                           std::vector<std::wstring>& searched);

// The environment block for a start: this process's variables but those whose name `drop`
// names (the name as code page 932 text, os/codepage.h; os/request_variables.h is the rule of a
// request's), in the order the system keeps them, then `added` ("NAME=value" each). Each entry is
// ended by a NUL and the block by one more (two NULs when it holds none). The entries Windows
// keeps for the drives' current folders ("=C:=C:\\...") are named "=C:" and stay unless `drop`
// names them.
std::wstring EnvironmentBlock(bool (*drop)(std::string_view name),
                              const std::vector<std::wstring>& added = {});

// Starts the program file `file` (a path as LocateProgram gives it) with the argument words
// `argv` (the first the program's own name) as one command line that the program's C runtime
// splits back into those words (os/command_line.h), and the environment block `environment`
// (EnvironmentBlock), not waited for: without a console, in this process's current folder, no
// handle of this process's inherited (a handle of the web server's response pipe held by the
// program would keep the browser waiting until the program ends). A batch file (IsBatchFile)
// whose words after the first hold a character the command interpreter treats specially
// (SafeForBatchFile) is not started: quoting cannot make them safe there. Flushes every stdio
// stream first. Returns 0 once the process exists, `started`, when given, receiving its id; -1
// when it was not started, with `error` the system error code (ERROR_BAD_ARGUMENTS for such a
// batch file).
int StartDetached(const std::wstring& file, const std::vector<std::wstring>& argv,
                  const std::wstring& environment, int& error, unsigned long* started = nullptr);

#else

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

#endif
