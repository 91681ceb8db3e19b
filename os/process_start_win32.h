// The Windows start with standard streams of the caller's (the gateway's CGI program), beside
// os/process_start.h. Private to the *_win32.cpp files: it includes windows.h.
#pragma once

#include <string>
#include <vector>

#include "os/handles_win32.h"

// The standard streams of a program started by StartWithStreams: handles of this process's.
struct StartStreams {
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    HANDLE error = nullptr;
};

// Starts `file` as StartDetached does, batch-file rule included, but in the folder `folder`
// (this process's current one when empty), with `streams` as its standard input, output and
// error, and nothing flushed. The three handles are made inheritable for the start alone, and
// such starts wait for each other, so that a start in another thread cannot take them into its
// program (which would keep a pipe open); they stay the caller's. `process` receives the
// process's handle, for waiting on it or ending it. Returns 0 or -1 as StartDetached does.
int StartWithStreams(const std::wstring& file, const std::vector<std::wstring>& argv,
                     const std::wstring& environment, const std::wstring& folder,
                     const StartStreams& streams, int& error, KernelHandle& process);
