// A stand-in for the media player in the POSIX tests. Each start appends one record to the file
// named by TUNLET_TEST_PLAYER_LOG, describing what the player was given; it then runs until
// SIGTERM, appends a record of that and exits. After two minutes without SIGTERM it ends by
// itself (with a "timeout" record), so a test that fails half way leaves nothing running long.
//
// A record is a count in decimal, NUL, then that many fields, each ended by NUL:
//   start, pid, parent pid, session id, standard streams, other descriptors, executable,
//   signal state, then every argv element;
//   term, pid      or      timeout, pid
// "standard streams" is what descriptors 0, 1 and 2 lead to, comma-separated; "other
// descriptors" the numbers of any further descriptor the player inherited, comma-separated;
// "signal state" is "blocked=" and "ignored=" with the signals of SIGHUP, SIGINT, SIGPIPE and
// SIGTERM that the player inherited blocked or ignored.
// With TUNLET_TEST_PLAYER_ENV naming a file, the player also writes its whole environment there,
// each "NAME=value" ended by NUL, before its start record.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string LinkTarget(const std::string& path) {
    char buffer[4096];
    ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
    return n < 0 ? "?" : std::string(buffer, static_cast<std::size_t>(n));
}

std::string StandardStreams() {
    std::string out;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fd)
            out += ',';
        out += LinkTarget("/proc/self/fd/" + std::to_string(fd));
    }
    return out;
}

// Descriptors above 2, but the one this listing itself uses.
std::string OtherDescriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return "?";
    std::string out;
    while (dirent* d = readdir(dir)) {
        int fd = std::atoi(d->d_name);
        if (d->d_name[0] == '.' || fd <= 2 || fd == dirfd(dir))
            continue;
        if (!out.empty())
            out += ',';
        out += d->d_name;
    }
    closedir(dir);
    return out;
}

std::string SignalState() {
    const int kSignals[] = {SIGHUP, SIGINT, SIGPIPE, SIGTERM};
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    std::string blocked, ignored;
    for (int s : kSignals) {
        if (sigismember(&mask, s))
            blocked += std::to_string(s) + " ";
        struct sigaction action;
        if (sigaction(s, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
            ignored += std::to_string(s) + " ";
    }
    return "blocked=" + blocked + "ignored=" + ignored;
}

void Append(const std::vector<std::string>& fields) {
    const char* log = std::getenv("TUNLET_TEST_PLAYER_LOG");
    if (!log || !*log)
        return;
    std::string record = std::to_string(fields.size());
    record += '\0';
    for (const std::string& f : fields) {
        record += f;
        record += '\0';
    }
    int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // One write per record, so records of players running side by side never interleave.
    ssize_t ignored = write(fd, record.data(), record.size());
    (void)ignored;
    close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    // Looked at before this program opens anything of its own.
    std::string streams = StandardStreams();
    std::string others = OtherDescriptors();
    std::string signals = SignalState();

    std::vector<std::string> start = {"start",
                                      std::to_string(getpid()),
                                      std::to_string(getppid()),
                                      std::to_string(getsid(0)),
                                      streams,
                                      others,
                                      LinkTarget("/proc/self/exe"),
                                      signals};
    for (int i = 0; i < argc; ++i) start.push_back(argv[i]);

    if (const char* envLog = std::getenv("TUNLET_TEST_PLAYER_ENV")) {
        std::string all;
        for (char** entry = environ; *entry; ++entry) {
            all += *entry;
            all += '\0';
        }
        int fd = open(envLog, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ssize_t ignored = write(fd, all.data(), all.size());
            (void)ignored;
            close(fd);
        }
    }

    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    signal(SIGTERM, SIG_DFL);
    sigprocmask(SIG_BLOCK, &term, nullptr);
    Append(start);

    struct timespec limit = {120, 0};
    if (sigtimedwait(&term, nullptr, &limit) == SIGTERM) {
        Append({"term", std::to_string(getpid())});
        return 0;
    }
    Append({"timeout", std::to_string(getpid())});
    return 1;
}
