// The machine's process table as the kernel shows it, and the end of a process within a bounded
// wait. Linux only (os/process_table_linux.cpp: /proc, getdents64, pidfd); Windows finds its
// player by its window and needs neither. Which process counts as the player is the player's
// rule (player/player_posix.cpp); this service only reads what the kernel tells of a process.
// Texts are the host's bytes (UTF-8), as the kernel keeps them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// One process of the table, read lazily: each question reads only the one file it needs, so a
// scan rules most processes out at the cost of one look. A text answered stays valid until the
// next question to the same record.
class ProcessRecord {
public:
    // The kernel keeps at most this many bytes of a process's name (ReadName); a longer name is
    // cut to its first kNameBytes bytes.
    static constexpr std::size_t kNameBytes = 15;

    enum class Executable {
        kRead,        // `path` holds the program file's path
        kNone,        // the process runs no program: a kernel thread, a zombie, or it has ended
        kDenied,      // not ours to inspect (another user's, or one that made itself undumpable)
        kUnreadable,  // any other failure
    };

    ProcessRecord(int tableFd, std::string_view id);
    ProcessRecord(const ProcessRecord&) = delete;
    ProcessRecord& operator=(const ProcessRecord&) = delete;

    // The process id.
    long Id() const { return m_id; }
    // Whether the process's entry in the table belongs to the user `user`; the cheapest look
    // there is. False when it cannot be looked at.
    bool EntryOwnedBy(long user);
    // The path of the program file the process runs, the kernel's " (deleted)" mark of a file
    // replaced while it runs (an upgrade) removed.
    Executable ReadExecutable(std::string_view& path);
    // The name the process runs under (its comm: a script's own name where the program is its
    // interpreter), without its line end. False when it cannot be read.
    bool ReadName(std::string_view& name);
    // The command line: its words, each ended by a NUL byte. False when it cannot be read.
    bool ReadCommandLine(std::string_view& words);
    // Whether the process is alive (no zombie), no kernel thread, and of the real user `user`.
    bool IsLiveOf(long user);

private:
    // "PID" or "PID/leaf", relative to the table's descriptor.
    const char* Dir();
    const char* Leaf(const char* leaf);

    int m_tableFd;
    long m_id = 0;
    std::size_t m_idLength;
    // A pid has at most 10 digits; the longest leaf is "cmdline".
    char m_path[32];
    // The program's path or the name, read in place (PATH_MAX bytes); longer files go to m_text.
    char m_short[4096];
    std::string m_text;
};

// This process's real user.
long CurrentUser();

// Hands each process of the table but this one and the kernel's own threads to `visit`, in the
// table's order, until `visit` answers true. Returns the id of that process; 0 when none did or
// the table cannot be read.
long FindProcess(const std::function<bool(ProcessRecord&)>& visit);

// Hands the process `id` to `visit` and returns its answer; false without a call when `id` is
// no process id, is this process's, or the table cannot be read.
bool VisitProcess(long id, const std::function<bool(ProcessRecord&)>& visit);

// Sends the signal `signal` to the process `id` and waits at most `waitMilliseconds` for it to
// end. A pidfd names that very process, so neither the signal nor the wait can reach another
// one that took over its number; without pidfds (kernels before 5.3) the number is signalled
// and polled every 10 ms. Returns 0 when the process has ended within the wait; -1 when the
// signal could not be sent (no such process, not ours) or the process still runs after it.
int SignalAndAwaitEnd(long id, int signal, int waitMilliseconds);
