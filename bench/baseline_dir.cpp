// Floor (b) of the whole-process benchmarks: start, read one folder once and write every name.
// Built with the same compiler, flags and static runtime as tunlet; the folder is argv[1].
// Any listing program must do at least this much work for the same folder.
#include <dirent.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    DIR* dir = opendir(argv[1]);
    if (!dir)
        return 1;
    std::fputs("Content-type: text/html\r\n\r\n", stdout);
    while (struct dirent* entry = readdir(dir)) {
        std::fputs(entry->d_name, stdout);
        std::fputc('\n', stdout);
    }
    closedir(dir);
    return 0;
}
