// The floors' look for the player in the process table, as any program that must tell whether
// the player runs has to look: by the file name of the program a process runs (its /proc exe
// link), else by the name it runs under (its /proc comm, a script's name). One home for every
// floor that looks for the player.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace floor_process {

// Whether the process `id` (its decimal text) of the table open at `proc` runs a program whose
// file name is `name`, or runs under that name.
inline bool RunsAs(int proc, const char* id, const char* name) {
    char path[300];
    std::snprintf(path, sizeof path, "%s/exe", id);
    char target[4096];
    const ssize_t n = readlinkat(proc, path, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = '\0';
    const char* slash = std::strrchr(target, '/');
    if (std::strcmp(slash ? slash + 1 : target, name) == 0)
        return true;
    std::snprintf(path, sizeof path, "%s/comm", id);
    const int comm = openat(proc, path, O_RDONLY | O_CLOEXEC);
    if (comm < 0)
        return false;
    const ssize_t got = read(comm, target, sizeof target - 1);
    close(comm);
    if (got > 0 && target[got - 1] == '\n')
        target[got - 1] = '\0';
    else
        target[got > 0 ? got : 0] = '\0';
    return std::strcmp(target, name) == 0;
}

// The id of the first process of the table that runs as `name` (RunsAs); 0 when none does or
// the table cannot be read.
inline long FindProcess(const char* name) {
    const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* table = proc < 0 ? nullptr : fdopendir(proc);
    if (!table)
        return 0;
    long found = 0;
    while (struct dirent* entry = readdir(table)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        if (RunsAs(proc, entry->d_name, name)) {
            found = std::strtol(entry->d_name, nullptr, 10);
            break;
        }
    }
    closedir(table);
    return found;
}

// Whether the process `id` runs as `name` (RunsAs): the one look that ties a process a caller
// was told of to the player.
inline bool ProcessRunsAs(long id, const char* name) {
    const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0)
        return false;
    char text[24];
    std::snprintf(text, sizeof text, "%ld", id);
    const bool runs = id > 0 && RunsAs(proc, text, name);
    close(proc);
    return runs;
}

}  // namespace floor_process
