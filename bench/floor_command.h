// What the floors of posted commands share: reading the posted body as a web server hands it
// on, and the durable replace of a file, as any program that must not lose what it stores has
// to do it: the new bytes written to a temporary file beside it, that file synced, renamed over
// the old one, and the folder synced, so that the rename too survives a power cut. One home for
// every floor of a command.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace floor_command {

// Reads the posted body, CONTENT_LENGTH bytes of standard input, into `body`; false when fewer
// came.
inline bool ReadPostedBody(std::string& body) {
    const char* length = std::getenv("CONTENT_LENGTH");
    body.assign(length ? std::strtoul(length, nullptr, 10) : 0, '\0');
    return body.empty() || std::fread(&body[0], 1, body.size(), stdin) == body.size();
}

inline bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Replaces the file `path` by `contents` durably; false when a step failed.
inline bool ReplaceDurably(const std::string& path, const std::string& contents) {
    const std::string temporary = path + ".tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const bool written = WriteAll(fd, contents) && fsync(fd) == 0;
    if (close(fd) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0)
        return false;
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    const bool synced = fsync(dir) == 0;
    close(dir);
    return synced;
}

}  // namespace floor_command
