// Whole-process timer for the benchmark script: starts each described command many times with
// its stdout on a pipe (drained here, as a web server drains it), and reports per run the wall
// time from spawn to reaped exit, the child's peak RSS (wait4) and its exit status.
//
// Input on stdin, one directive per line:
//   warmup N | rounds N          runs per command before measuring / measured runs
//   cmd NAME                     starts a command; then, in any order:
//     cwd DIR | stdin FILE | env K=V | arg WORD
//   end                          ends the command
// Commands are run round-robin (one run of each per round), so drift in the machine's speed
// falls on all of them alike. Output, one line per measured run:
//   NAME WALL_NS MAXRSS_KB STATUS STDOUT_BYTES
// and a last line "timer MAXRSS_KB" with the timer's own peak RSS. Linux counts the memory a
// child had before its exec into its peak RSS, and before the exec that memory is the timer's
// (posix_spawn shares it), so the timer stays small (static, no iostreams) and reports its own
// figure: a child's figure is its own only where it is above the timer's.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Command {
    std::string name;
    std::string cwd = ".";
    std::string input = "/dev/null";
    std::vector<std::string> env;
    std::vector<std::string> args;
};

struct Sample {
    long long wallNs = 0;
    long maxRssKb = 0;
    int status = -1;
    long long bytes = 0;
};

long long NowNs() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& t : texts) out.push_back(&t[0]);
    out.push_back(nullptr);
    return out;
}

bool RunOnce(Command& command, Sample& sample) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, command.input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, command.cwd.c_str());
    std::vector<char*> argv = Pointers(command.args);
    std::vector<char*> envp = Pointers(command.env);

    const long long start = NowNs();
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        return false;
    }
    static char buffer[4096];
    sample.bytes = 0;
    for (;;) {
        ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0) {
            sample.bytes += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    close(pipeFds[0]);
    int status = 0;
    struct rusage usage;
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            return false;
    }
    sample.wallNs = NowNs() - start;
    sample.maxRssKb = usage.ru_maxrss;
    sample.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

}  // namespace

int main() {
    int warmup = 3;
    int rounds = 30;
    std::vector<Command> commands;
    Command* current = nullptr;
    // Whole lines of any length (an environment value may be long), never cut into two.
    char* buffer = nullptr;
    std::size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&buffer, &capacity, stdin)) >= 0) {
        std::string line(buffer, static_cast<std::size_t>(length));
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        std::size_t blank = line.find(' ');
        std::string word = line.substr(0, blank);
        std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (word == "warmup") {
            warmup = std::atoi(rest.c_str());
        } else if (word == "rounds") {
            rounds = std::atoi(rest.c_str());
        } else if (word == "cmd") {
            commands.emplace_back();
            current = &commands.back();
            current->name = rest;
        } else if (word == "end") {
            current = nullptr;
        } else if (current && word == "cwd") {
            current->cwd = rest;
        } else if (current && word == "stdin") {
            current->input = rest;
        } else if (current && word == "env") {
            current->env.push_back(rest);
        } else if (current && word == "arg") {
            current->args.push_back(rest);
        } else if (!word.empty()) {
            std::fprintf(stderr, "spawn_timer: unknown directive %s\n", word.c_str());
            return 2;
        }
    }
    std::free(buffer);
    for (const Command& c : commands) {
        if (c.args.empty()) {
            std::fprintf(stderr, "spawn_timer: %s has no program\n", c.name.c_str());
            return 2;
        }
    }
    for (int round = -warmup; round < rounds; ++round) {
        for (Command& c : commands) {
            Sample s;
            if (!RunOnce(c, s)) {
                std::fprintf(stderr, "spawn_timer: cannot run %s\n", c.name.c_str());
                return 1;
            }
            if (round >= 0) {
                std::printf("%s %lld %ld %d %lld\n", c.name.c_str(), s.wallNs, s.maxRssKb, s.status,
                            s.bytes);
            }
        }
    }
    // Its own memory's high-water mark (getrusage would also count what its parent had before
    // the exec that started it).
    long ownKb = -1;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char text[256];
        while (std::fgets(text, sizeof text, status)) {
            if (std::sscanf(text, "VmHWM: %ld", &ownKb) == 1)
                break;
        }
        std::fclose(status);
    }
    std::printf("timer %ld\n", ownKb);
    return 0;
}
