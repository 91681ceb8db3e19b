// The running gateway noted in a file, so that a second one can find it and end it (--stop).
// Windows: gateway/noted_process_win32.cpp.
#pragma once

#include <string>

// Notes this process's id in the file at `path` (replacing what it held), for --stop.
bool NoteThisProcess(const std::string& path);

// The process noted in the file at `path`, when it still runs and its executable is
// `programName` (a file name, letter case aside): its id. 0 otherwise.
unsigned long NotedProcess(const std::string& path, const std::string& programName);

// Ends the process `id` (a noted one) and waits for its end, at most `milliseconds`. True once
// it has ended.
bool EndProcess(unsigned long id, int milliseconds);
