#include <cstdlib>
#include <cstring>
#include <string>

#include "app/commands.h"
#include "app/control_page.h"
#include "app/cross_site.h"
#include "app/program.h"
#include "os/file_replace.h"
#include "os/std_streams.h"

namespace {

struct Command {
    const char* word;
    int (*handler)();
};

// Compared in this order, byte for byte, the whole word, letter case significant.
const Command kCommands[] = {
    {"stop", DoStop},      {"change", DoChange}, {"play", DoPlay},        {"ext", DoExt},
    {"cf_path", DoCfPath}, {"cf_opt", DoCfOpt},  {"cf_class", DoCfClass},
};

// How long a command waits for another command's hold on the settings file. Commands hold it
// for milliseconds, a stop for at most its bounded wait for the player.
const int kLockWaitMilliseconds = 10000;

// The command word: the first argument, or, from a web server that passes no arguments, the
// first "+"-separated word of a query string without "=", URL-decoded.
bool FindCommandWord(int argc, char** argv, std::string& word) {
    if (argc >= 2) {
        word = argv[1];
        return true;
    }
    const char* query = std::getenv("QUERY_STRING");
    if (!query || !*query || std::strchr(query, '='))
        return false;
    word.clear();
    for (const char* p = query; *p && *p != '+'; ++p) {
        if (*p == '%') {
            int high = p[1] ? CHtmlOut::HexDigit(p[1]) : 0;
            int low = p[1] && p[2] ? CHtmlOut::HexDigit(p[2]) : 0;
            word += static_cast<char>(high * 16 + low);
            p += p[1] ? (p[2] ? 2 : 1) : 0;
        } else {
            word += *p;
        }
    }
    return true;
}

void AnswerForbidden(const std::string& reason) {
    g_html.AddHeader("Status: 403 Forbidden");
    g_html.AddHeader("Content-type: text/plain");
    g_html.Write(reason);
    g_html.Flush();
}

}  // namespace

int TunletMain(int argc, char** argv) {
    SetBinaryStdStreams();
    g_html.Setup("tunlet", nullptr, nullptr);

    std::string word;
    const bool hasCommand = FindCommandWord(argc, argv, word);
    FileLock lock;
    bool mayRun = true;
    if (hasCommand) {
        std::string reason;
        if (!CommandAllowed(reason)) {
            // The body is read all the same: a server that is still writing it to a program
            // that has ended may reset the connection and lose the answer.
            g_html.ReadForm();
            AnswerForbidden(reason);
            return 0;
        }
        // Held from before the load to after the save (until exit), so two commands at the
        // same moment both keep their change. Where no lock file can exist nothing can be
        // saved either, and the command still runs; a lock held too long by another process
        // means the command is given up rather than run on a stale table.
        mayRun = lock.Acquire(kIniLockPath, kLockWaitMilliseconds) != FileLock::kTimedOut;
    }

    g_ini.Load(kIniPath);
    DeriveWorkingSettings();

    if (!hasCommand) {
        g_html.AddContentType();
        ShowPage();
        return 0;
    }

    g_html.ReadForm();
    if (mayRun) {
        for (const Command& command : kCommands) {
            if (word == command.word) {
                command.handler();
                break;
            }
        }
    }
    g_html.AddHeader("Location: tunlet.exe");
    g_html.Flush();
    return 0;
}
