// Floor (a) of the whole-process benchmarks: the cheapest CGI program that does what the page
// of an empty folder needs. It starts, looks through the process table once for a process
// named argv[1] (the player's class) as the page looks for the player: by the file name of the
// program it runs (its /proc exe link), else by the name it runs under (its /proc comm, a
// script's name); then it writes one fixed 4 KiB HTML page with its header and exits. Built with
// the same compiler, flags and static runtime as tunlet, so the ratio against it is tunlet's own
// cost.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Whether a process of the table runs a program whose file name is `name`.
bool PlayerRuns(const char* name) {
    const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* table = proc < 0 ? nullptr : fdopendir(proc);
    if (!table)
        return false;
    bool found = false;
    while (struct dirent* entry = readdir(table)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        char path[300];
        std::snprintf(path, sizeof path, "%s/exe", entry->d_name);
        char target[4096];
        const ssize_t n = readlinkat(proc, path, target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = '\0';
        const char* slash = std::strrchr(target, '/');
        if (std::strcmp(slash ? slash + 1 : target, name) == 0) {
            found = true;
            break;
        }
        std::snprintf(path, sizeof path, "%s/comm", entry->d_name);
        const int comm = openat(proc, path, O_RDONLY | O_CLOEXEC);
        if (comm < 0)
            continue;
        const ssize_t got = read(comm, target, sizeof target - 1);
        close(comm);
        if (got > 0 && target[got - 1] == '\n')
            target[got - 1] = '\0';
        else
            target[got > 0 ? got : 0] = '\0';
        if (std::strcmp(target, name) == 0) {
            found = true;
            break;
        }
    }
    closedir(table);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    const bool running = argc > 1 && PlayerRuns(argv[1]);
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
