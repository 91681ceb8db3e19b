// Floors of the player-control benchmarks: the least that any program answering like tunlet
// must do, with libsystemd's sd-bus linked the ordinary way.
//   bench_floor_mpris page SERVICE     lists /proc once, reads the Player interface's properties
//                                      of SERVICE in one GetAll and writes a 4 KiB page
//   bench_floor_mpris call SERVICE M   makes the one method call M of the Player interface
// Exits 1 when a bus call fails, so that a floor that measured nothing cannot pass.
#include <dirent.h>
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

const char* const kPath = "/org/mpris/MediaPlayer2";
const char* const kPlayer = "org.mpris.MediaPlayer2.Player";

long CountProcesses() {
    int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0)
        return -1;
    alignas(struct dirent64) char buffer[8192];
    long count = 0;
    for (;;) {
        ssize_t got = getdents64(proc, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const struct dirent64* d = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += d->d_reclen;
            count += d->d_name[0] >= '0' && d->d_name[0] <= '9';
        }
    }
    close(proc);
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const bool page = std::strcmp(argv[1], "page") == 0;
    if (!page && argc < 4)
        return 2;
    const long processes = page ? CountProcesses() : 0;
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0)
        return 1;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = page ? sd_bus_call_method(bus, argv[2], kPath, "org.freedesktop.DBus.Properties",
                                      "GetAll", &error, &reply, "s", kPlayer)
                 : sd_bus_call_method(bus, argv[2], kPath, kPlayer, argv[3], &error, &reply, "");
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_close_unref(bus);
    if (r < 0)
        return 1;
    std::fputs("Content-type: text/html\r\n\r\n", stdout);
    if (page) {
        static char body[4096];
        std::memset(body, 'x', sizeof body);
        std::snprintf(body, 64, "<HTML><BODY>%ld", processes);
        std::fwrite(body, 1, sizeof body, stdout);
    }
    return 0;
}
