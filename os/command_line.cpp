/*
 * Builds one command line by quoting each argument and joining the results, and separately checks
 * paths and arguments for batch files. Quoting never calls those checks, so the caller must.
 */
#include "os/command_line.h"

#include "os/ascii.h"

std::wstring QuoteArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted(1, L'"');
    // Backslashes held back until the next character shows how many to write.
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // For a\"b the one held backslash becomes three before the quote.
        if (c == L'"') {
            // 2n backslashes then \" give n backslashes and a literal quote.
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            // Backslashes not before a quote are literal.
            quoted.append(backslashes, L'\\');
        }
        backslashes = 0;
        quoted += c;
    }
    // Before the closing quote, backslashes must be doubled to stay literal.
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

// An empty argument still appears, as "", so later arguments keep their positions.
std::wstring MakeCommandLine(const std::vector<std::wstring>& arguments) {
    std::wstring line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            line += L' ';
        line += QuoteArgument(arguments[i]);
    }
    return line;
}

bool IsBatchFile(const std::wstring& path) {
    // On a shorter path, size() - 4 would wrap around and substr would throw.
    if (path.size() < 4)
        return false;
    std::wstring end = path.substr(path.size() - 4);
    for (wchar_t& c : end) c = FoldAsciiChar(c);
    return end == L".BAT" || end == L".CMD";
}

// Blanks pass, and an empty list gives true.
bool SafeForBatchFile(const std::vector<std::wstring>& arguments) {
    for (const std::wstring& argument : arguments) {
        if (argument.find_first_of(L"&|<>^%!()\"\r\n") != std::wstring::npos)
            return false;
    }
    return true;
}
