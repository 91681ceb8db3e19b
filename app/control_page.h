// The control page.
#pragma once

#include <string>

// Writes the whole control page into the response body and flushes the response. Returns 0.
int ShowPage();

// Appends the platform's folder separator to `path` unless it is empty or already ends in a
// separator ("\\" or a drive's ":" on Windows, "/" on POSIX). The test is on the last
// character, so a code page 932 trail byte 0x5C is not taken for a backslash. Returns `path`.
std::string& AppendSeparator(std::string& path);
