/* A fault seam loaded with LD_PRELOAD into the real program, steered by the environment:
 *
 *   TUNLET_FAULT=exit-at-rename  the process ends (_exit, status TUNLET_FAULT_EXIT) when it
 *                                calls rename(), renameat() or renameat2(): a crash after the
 *                                temporary settings file is written and before it replaces the
 *                                old one.
 *   TUNLET_FAULT=enospc          every write to a regular file fails with ENOSPC once
 *                                TUNLET_FAULT_BYTES bytes (default 0) have been written to
 *                                regular files: a disk that fills up while the file is written.
 *   TUNLET_FAULT=trace-sync      nothing fails; each rename() and each fsync() is written as a
 *                                line to the file TUNLET_FAULT_LOG ("rename", "fsync file",
 *                                "fsync folder"), so a test can see in which order a save
 *                                reaches the disk.
 *
 * Without TUNLET_FAULT every call passes straight through. Standard output, pipes and sockets
 * are never faulted, so the response still reaches the caller. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#define TUNLET_FAULT_EXIT 86

static const char* fault_mode(void) {
    const char* mode = getenv("TUNLET_FAULT");
    return mode ? mode : "";
}

/* Appends `line` to TUNLET_FAULT_LOG in the trace-sync mode; nothing otherwise. */
static void trace(const char* line) {
    const char* log = getenv("TUNLET_FAULT_LOG");
    if (strcmp(fault_mode(), "trace-sync") != 0 || !log)
        return;
    ssize_t (*real_write)(int, const void*, size_t) =
        (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    real_write(fd, line, strlen(line));
    real_write(fd, "\n", 1);
    close(fd);
}

static void exit_if_crash_at_rename(void) {
    if (strcmp(fault_mode(), "exit-at-rename") == 0)
        _exit(TUNLET_FAULT_EXIT);
    trace("rename");
}

int fsync(int fd) {
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    struct stat st;
    if (fstat(fd, &st) == 0)
        trace(S_ISDIR(st.st_mode) ? "fsync folder" : "fsync file");
    return real(fd);
}

/* How many of `count` bytes a write to `fd` may still put on the disk; -1 for no limit. */
static long long write_budget(int fd, size_t count) {
    static long long written = 0;
    struct stat st;
    if (strcmp(fault_mode(), "enospc") != 0)
        return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    const char* limit_text = getenv("TUNLET_FAULT_BYTES");
    long long limit = limit_text ? atoll(limit_text) : 0;
    long long left = limit - written;
    if (left <= 0)
        return 0;
    long long allowed = (long long)count < left ? (long long)count : left;
    written += allowed;
    return allowed;
}

int rename(const char* from, const char* to) {
    exit_if_crash_at_rename();
    int (*real)(const char*, const char*) =
        (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    return real(from, to);
}

int renameat(int fromdir, const char* from, int todir, const char* to) {
    exit_if_crash_at_rename();
    int (*real)(int, const char*, int, const char*) =
        (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
    return real(fromdir, from, todir, to);
}

int renameat2(int fromdir, const char* from, int todir, const char* to, unsigned flags) {
    exit_if_crash_at_rename();
    int (*real)(int, const char*, int, const char*, unsigned) =
        (int (*)(int, const char*, int, const char*, unsigned))dlsym(RTLD_NEXT, "renameat2");
    return real(fromdir, from, todir, to, flags);
}

ssize_t write(int fd, const void* data, size_t count) {
    ssize_t (*real)(int, const void*, size_t) =
        (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    long long allowed = write_budget(fd, count);
    if (allowed == 0 && count > 0) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, data, allowed < 0 ? count : (size_t)allowed);
}

ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
    ssize_t (*real)(int, const void*, size_t, off_t) =
        (ssize_t(*)(int, const void*, size_t, off_t))dlsym(RTLD_NEXT, "pwrite");
    long long allowed = write_budget(fd, count);
    if (allowed == 0 && count > 0) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, data, allowed < 0 ? count : (size_t)allowed, offset);
}

ssize_t writev(int fd, const struct iovec* iov, int n) {
    ssize_t (*real)(int, const struct iovec*, int) =
        (ssize_t(*)(int, const struct iovec*, int))dlsym(RTLD_NEXT, "writev");
    struct stat st;
    if (strcmp(fault_mode(), "enospc") != 0 || n <= 0 || fstat(fd, &st) != 0 ||
        !S_ISREG(st.st_mode)) {
        return real(fd, iov, n);
    }
    /* At most the first piece, as a short write: write() applies the budget. */
    return write(fd, iov[0].iov_base, iov[0].iov_len);
}
