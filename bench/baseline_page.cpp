// Floor (a) of the whole-process benchmarks: the cheapest CGI program that does what the page
// of an empty folder needs. It starts, looks through the process table once for a process
// named argv[1] (the player's class) as the page looks for the player (bench/floor_process.h:
// by the file name of the program it runs, else by the name it runs under); then it writes one
// fixed 4 KiB HTML page with its header and exits. Built with the same compiler, flags and static
// runtime as tunlet, so the ratio against it is tunlet's own cost.
#include <cstdio>
#include <cstring>

#include "floor_process.h"

int main(int argc, char** argv) {
    const bool running = argc > 1 && floor_process::FindProcess(argv[1]) != 0;
    static char page[4096];
    static const char head[] = "<HTML>\n<HEAD><TITLE>floor</TITLE></HEAD>\n<BODY>\n";
    static const char foot[] = "</BODY>\n</HTML>\n";
    std::memset(page, 'x', sizeof page);
    std::memcpy(page, head, sizeof head - 1);
    std::memcpy(page + sizeof page - (sizeof foot - 1), foot, sizeof foot - 1);
    page[sizeof head] = running ? 'r' : 'n';
    static const char header[] = "Content-type: text/html\r\n\r\n";
    std::fwrite(header, 1, sizeof header - 1, stdout);
    std::fwrite(page, 1, sizeof page, stdout);
    return 0;
}
