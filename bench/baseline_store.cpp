// Floor (g) of the whole-process benchmarks: what any command that stores a setting durably
// must do. It starts, reads the posted body (CONTENT_LENGTH bytes of standard input) and the
// settings file argv[1], replaces the file by its own bytes durably (bench/floor_command.h: a
// temporary file beside it written and synced, renamed over it, the folder synced), and answers
// the redirect.
// Built with the same compiler, flags and static runtime as tunlet.
#include <cstdio>
#include <string>

#include "floor_command.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const std::string path = argv[1];
    std::string body;
    if (!floor_command::ReadPostedBody(body))
        return 1;
    std::string contents;
    if (std::FILE* old = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, old)) > 0;)
            contents.append(buffer, n);
        std::fclose(old);
    }
    // The same bytes each time, so that the file does not grow over the rounds.
    if (!floor_command::ReplaceDurably(path, contents))
        return 1;
    std::fputs("Location: tunlet.exe\r\n\r\n", stdout);
    return 0;
}
