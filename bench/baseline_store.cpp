// Floor (g) of the whole-process benchmarks: what any command that stores a setting durably
// must do. It starts, reads the posted body (CONTENT_LENGTH bytes of standard input) and the
// settings file argv[1], writes the file's bytes to a temporary file beside it, syncs that
// file, renames it over the old one, syncs the folder, and answers the redirect.
// Built with the same compiler, flags and static runtime as tunlet.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const std::string path = argv[1];
    const char* length = std::getenv("CONTENT_LENGTH");
    std::string body(length ? std::strtoul(length, nullptr, 10) : 0, '\0');
    if (!body.empty() && std::fread(&body[0], 1, body.size(), stdin) != body.size())
        return 1;
    std::string contents;
    if (std::FILE* old = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, old)) > 0;)
            contents.append(buffer, n);
        std::fclose(old);
    }
    // The same bytes each time, so that the file does not grow over the rounds.
    const std::string temporary = path + ".tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || !WriteAll(fd, contents) || fsync(fd) != 0 || close(fd) != 0 ||
        rename(temporary.c_str(), path.c_str()) != 0)
        return 1;
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || fsync(dir) != 0)
        return 1;
    close(dir);
    std::fputs("Location: tunlet.exe\r\n\r\n", stdout);
    return 0;
}
