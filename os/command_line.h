// The Windows command line of a started program (the player, the gateway's CGI program): how an
// argument list becomes the one text that CreateProcess takes, so that the program's C runtime
// splits it back into the same arguments. Pure text work on UTF-16 (the arguments converted from
// their code page 932 or UTF-8 first, so that no second byte of a double-byte character is taken
// for a backslash or a quote), built on every platform so that its tests run everywhere.
#pragma once

#include <string>
#include <vector>

// `argument` as one word of a command line by the Microsoft C runtime's rules: unchanged unless
// it is empty or holds a blank, a tab or a double quote; then enclosed in double quotes, each
// double quote written as \" and each run of backslashes before a double quote (or before the
// closing quote) doubled.
std::wstring QuoteArgument(const std::wstring& argument);

// The arguments, each through QuoteArgument, joined by single blanks.
std::wstring MakeCommandLine(const std::vector<std::wstring>& arguments);

// True when `path` names a batch file (".bat" or ".cmd" at its end, letters in any case), which
// the command interpreter reads by its own rules rather than the C runtime's.
bool IsBatchFile(const std::wstring& path);

// True when no argument holds a character that the command interpreter treats specially on a
// batch file's command line: & | < > ^ % ! ( ) " or a line end. Quoting cannot make such an
// argument safe there, so a selected name could otherwise run commands.
bool SafeForBatchFile(const std::vector<std::wstring>& arguments);
