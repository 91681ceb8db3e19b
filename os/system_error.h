// The system's own words for an error number.
#pragma once

#include <string>

// The system's description of `code` (POSIX: an errno value, strerror in the process's locale;
// Windows: a system error code, FormatMessageW in the user's language), as code page 932 text
// without a line end or a closing full stop. A code the system does not know gives its own
// "unknown error" text, or, where it has none, "error CODE".
std::string SystemErrorText(int code);

// Whether the start of a program failed with `code` because no such file was found (POSIX
// ENOENT; Windows ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND), or because the file found is
// none that can be run (POSIX EACCES, ENOEXEC; Windows ERROR_ACCESS_DENIED,
// ERROR_BAD_EXE_FORMAT, ERROR_EXE_MACHINE_TYPE_MISMATCH).
bool IsNotFoundError(int code);
bool IsNotExecutableError(int code);
