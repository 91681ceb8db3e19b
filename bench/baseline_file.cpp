// Floor (f) of the whole-process benchmarks: the trivial CGI program that sends one picture
// file (argv[1]) as it is, with its Content-Type and length. Built with the same compiler, flags
// and static runtime as tunlet.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const int fd = open(argv[1], O_RDONLY);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0)
        return 1;
    std::string data(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    for (ssize_t n; got < data.size() && (n = read(fd, &data[got], data.size() - got)) > 0;)
        got += n;
    close(fd);
    std::string head =
        "Content-type: image/jpeg\r\nContent-Length: " + std::to_string(got) + "\r\n\r\n";
    if (write(1, head.data(), head.size()) < 0 || write(1, data.data(), got) < 0)
        return 1;
    return 0;
}
