// Where the gateway's standard output and error go: the console as they are written, or a log
// file once it leaves the console. Windows: gateway/console_win32.cpp.
#pragma once

#include <string>

// Makes standard output and error go out as they are written (a terminal or a pipe alike).
void PrepareConsole();

// Leaves the console, whose window closes with it when no other program shares it, and sends
// standard output and error to the end of the file at `logPath` from here on. False when the
// file cannot be opened (the output is lost then, as it would be without a console).
bool DetachToLog(const std::string& logPath);
