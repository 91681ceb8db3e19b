// Floor (a) of the whole-process benchmarks: the cheapest CGI program there is. It starts,
// writes one fixed 4 KiB HTML page with its header and exits, built with the same compiler,
// flags and static runtime as tunlet, so the ratio against it is tunlet's own cost.
#include <cstdio>
#include <cstring>

int main() {
    static char page[4096];
    static const char head[] = "<HTML>\n<HEAD><TITLE>floor</TITLE></HEAD>\n<BODY>\n";
    static const char foot[] = "</BODY>\n</HTML>\n";
    std::memset(page, 'x', sizeof page);
    std::memcpy(page, head, sizeof head - 1);
    std::memcpy(page + sizeof page - (sizeof foot - 1), foot, sizeof foot - 1);
    static const char header[] = "Content-type: text/html\r\n\r\n";
    std::fwrite(header, 1, sizeof header - 1, stdout);
    std::fwrite(page, 1, sizeof page, stdout);
    return 0;
}
