// Floors of the player-control benchmarks: the least that any program answering like tunlet
// must do, with libsystemd's sd-bus linked the ordinary way. A player's service on the bus
// counts as the player's when its owner is the process found for the player, so the page and
// the picture ask the bus who owns it.
//   bench_floor_mpris page SERVICE CLASS  (c) looks through the process table once for the
//                                         player by the name CLASS (bench/floor_process.h), asks
//                                         the owner of SERVICE, reads the Player interface's
//                                         properties in one GetAll and writes a 4 KiB page
//   bench_floor_mpris call SERVICE M CLASS
//                                         (d) asks the owner of SERVICE, looks once at that
//                                         process for the name CLASS, as a command must before
//                                         it speaks to a player, and makes the one method call M
//                                         of the Player interface
//   bench_floor_mpris art SERVICE CLASS   (f) asks the owner of SERVICE, looks once at that
//                                         process for the name CLASS, reads the Player's
//                                         Metadata and sends the file of its mpris:artUrl as it
//                                         is, with its Content-Type and length
// Exits 1 when a bus call fails or the player or its picture is missing, so that a floor that
// measured nothing cannot pass.
#include <fcntl.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "floor_process.h"

namespace {

const char* const kPath = "/org/mpris/MediaPlayer2";
const char* const kPlayer = "org.mpris.MediaPlayer2.Player";

// The process id of the owner of `service`; 0 when the bus does not tell.
long OwnerOf(sd_bus* bus, const char* service) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::uint32_t owner = 0;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetConnectionUnixProcessID", &error, &reply,
                           "s", service) < 0 ||
        sd_bus_message_read_basic(reply, 'u', &owner) <= 0)
        owner = 0;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return static_cast<long>(owner);
}

// The mpris:artUrl of the Metadata of `service`; empty when it tells none.
std::string ArtUrl(sd_bus* bus, const char* service) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::string url;
    if (sd_bus_get_property(bus, service, kPath, kPlayer, "Metadata", &error, &reply, "a{sv}") >=
            0 &&
        sd_bus_message_enter_container(reply, 'a', "{sv}") > 0) {
        while (url.empty() && sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
            const char* key = nullptr;
            if (sd_bus_message_read_basic(reply, 's', &key) <= 0)
                break;
            const char* value = nullptr;
            if (std::strcmp(key, "mpris:artUrl") == 0 &&
                sd_bus_message_enter_container(reply, 'v', "s") > 0 &&
                sd_bus_message_read_basic(reply, 's', &value) > 0)
                url = value;
            else if (sd_bus_message_skip(reply, "v") < 0)
                break;
            if (url.empty())
                sd_bus_message_exit_container(reply);
        }
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return url;
}

int HexValue(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// The file of a "file://" URL, percent-decoded; empty for any other URL.
std::string FileOfUrl(const std::string& url) {
    static const char kScheme[] = "file://";
    if (url.compare(0, sizeof kScheme - 1, kScheme) != 0)
        return std::string();
    std::string file;
    for (std::size_t i = sizeof kScheme - 1; i < url.size(); ++i) {
        if (url[i] == '%' && i + 2 < url.size() && HexValue(url[i + 1]) >= 0 &&
            HexValue(url[i + 2]) >= 0) {
            file += static_cast<char>(HexValue(url[i + 1]) * 16 + HexValue(url[i + 2]));
            i += 2;
        } else {
            file += url[i];
        }
    }
    return file;
}

// Sends the picture `path` as it is, with its Content-Type and length; false when it cannot.
bool SendFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0)
        return false;
    std::string data(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    for (ssize_t n; got < data.size() && (n = read(fd, &data[got], data.size() - got)) > 0;)
        got += n;
    close(fd);
    std::string head =
        "Content-type: image/jpeg\r\nContent-Length: " + std::to_string(got) + "\r\n\r\n";
    return write(1, head.data(), head.size()) >= 0 && write(1, data.data(), got) >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        return 2;
    const std::string mode = argv[1];
    const char* service = argv[2];
    // The page looks for the player before it opens the bus: without one it has nothing to ask.
    const long player = mode == "page" ? floor_process::FindProcess(argv[3]) : 0;
    if (mode == "page" && player == 0)
        return 1;
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0)
        return 1;
    int r = 0;
    long owner = 0;
    std::string picture;
    if (mode == "page") {
        owner = OwnerOf(bus, service);
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        r = sd_bus_call_method(bus, service, kPath, "org.freedesktop.DBus.Properties", "GetAll",
                               &error, &reply, "s", kPlayer);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
    } else if (mode == "call") {
        if (argc < 5 || !floor_process::ProcessRunsAs(OwnerOf(bus, service), argv[4])) {
            sd_bus_close_unref(bus);
            return 1;
        }
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        r = sd_bus_call_method(bus, service, kPath, kPlayer, argv[3], &error, &reply, "");
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
    } else if (mode == "art") {
        r = floor_process::ProcessRunsAs(OwnerOf(bus, service), argv[3]) ? 0 : -1;
        if (r == 0)
            picture = FileOfUrl(ArtUrl(bus, service));
        if (picture.empty())
            r = -1;
    } else {
        r = -1;
    }
    sd_bus_close_unref(bus);
    if (r < 0)
        return 1;
    if (mode == "art")
        return SendFile(picture) ? 0 : 1;
    std::fputs("Content-type: text/html\r\n\r\n", stdout);
    if (mode == "page") {
        static char body[4096];
        std::memset(body, 'x', sizeof body);
        std::snprintf(body, 64, "<HTML><BODY>%ld %s", player, owner == player ? "row" : "none");
        std::fwrite(body, 1, sizeof body, stdout);
    }
    return 0;
}
