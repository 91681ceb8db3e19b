#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "app/commands.h"
#include "app/control_page.h"
#include "app/cover.h"
#include "app/cross_site.h"
#include "app/program.h"
#include "app/remote_page.h"
#include "os/file_replace.h"
#include "os/std_streams.h"

namespace {

// What the entry checks for a command before it runs it.
enum CommandFlags : unsigned {
    // Holds the settings lock from the load to the save. Commands that only talk to the player
    // change no setting and need not wait behind one that does.
    kLocks = 1u << 0,
    // Changes the player's path, class or options, which fixedPlayer=1 keeps to the file alone.
    kPlayerSetting = 1u << 1,
    // Reaches folders and files, which a rootFolder confines: refused while its line cannot be
    // read.
    kReachesFiles = 1u << 2,
};

struct Command {
    const char* word;
    int (*handler)();
    unsigned flags;
};

// Compared in this order, byte for byte, the whole word, letter case significant.
const Command kCommands[] = {
    {"stop", DoStop, kLocks},
    {"change", DoChange, kLocks | kReachesFiles},
    {"play", DoPlay, kLocks | kReachesFiles},
    {"ext", DoExt, kLocks},
    {"cf_path", DoCfPath, kLocks | kPlayerSetting},
    {"cf_opt", DoCfOpt, kLocks | kPlayerSetting},
    {"cf_class", DoCfClass, kLocks | kPlayerSetting},
    {"pause", DoPause, 0},
    {"next", DoNext, 0},
    {"prev", DoPrev, 0},
    {"volup", DoVolUp, 0},
    {"voldown", DoVolDown, 0},
    {"seek", DoSeek, 0},
    // Starts the player anew where it cannot jump: one start at a time, as for play.
    {"jump", DoJump, kLocks | kReachesFiles},
};

// Words that answer with a page of their own instead of the redirect. They change nothing,
// so they take no lock and pass no cross-site guard, as the control page does not.
struct PageWord {
    const char* word;
    int (*show)();
};
const PageWord kPageWords[] = {
    {"remote", ShowRemotePage},
    {"art", SendCover},
};

const PageWord* FindPageWord(const std::string& word) {
    for (const PageWord& page : kPageWords) {
        if (word == page.word)
            return &page;
    }
    return nullptr;
}

// Where a command sends the browser back to: the remote screen for a form of it (the field
// BACK holding exactly "remote"), the control page for everything else. No other place is
// ever named, whatever the field holds.
const char* BackLocation() {
    const char* back = g_html.GetFormValue("BACK");
    return back && std::strcmp(back, "remote") == 0 ? "Location: tunlet.exe?remote"
                                                    : "Location: tunlet.exe";
}

// The command of `word`, or null for a word that names none.
const Command* FindCommand(const std::string& word) {
    for (const Command& command : kCommands) {
        if (word == command.word)
            return &command;
    }
    return nullptr;
}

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
    // Decoded as the form's fields are: the same query gives the same word on every server.
    for (const char* p = query; *p && *p != '+';) {
        const char c = *p++;
        word += c == '%' ? CHtmlOut::DecodeEscape(p) : c;
    }
    return true;
}

// A refusal: `status` and one plain-text sentence of the message table, in the request's
// language. The settings are read for their language key when the request has not read them.
void AnswerRefusal(const char* status, Message sentence, bool settingsLoaded) {
    if (!settingsLoaded)
        g_ini.Load(kIniPath);
    ChooseResponseLanguage();
    g_html.AddHeader(status);
    g_html.AddHeader("Content-type: text/plain; charset=Shift_JIS");
    g_html.Write(g_html.Text(sentence));
    g_html.Flush();
}

// A refusal before the body was read: answered and the answer ended (standard output closed,
// so a server that reads it at once has it all), then what the body holds is taken in and
// dropped (DrainRefusedBody: bounded in bytes and time, in a small buffer), so that a server
// still writing it does not cut the connection and lose the answer.
void RefuseUnread(const char* status, Message reason, bool settingsLoaded) {
    AnswerRefusal(status, reason, settingsLoaded);
    std::fclose(stdout);
    CHtmlOut::DrainRefusedBody();
}

// Whether the protective keys of the settings refuse `command`, with the sentence in
// `refusal`: the player's settings under fixedPlayer, and the commands that reach files while
// the rootFolder line cannot be read.
bool KeyRefusal(const Command& command, Message& refusal) {
    if ((command.flags & kPlayerSetting) && g_work.fixedPlayer) {
        refusal = g_work.fixedPlayerUnreadable ? Message::kRefusedFixedPlayerUnreadable
                                               : Message::kRefusedFixedPlayer;
        return true;
    }
    if ((command.flags & kReachesFiles) && g_work.rootUnreadable) {
        refusal = Message::kRefusedRootUnreadable;
        return true;
    }
    return false;
}

int ServeRequest(int argc, char** argv) {
    SetBinaryStdStreams();
    g_html.Setup("tunlet", nullptr, nullptr);

    std::string word;
    const bool hasCommand = FindCommandWord(argc, argv, word);
    // Every refusal comes before the body is read, so a refused request costs no memory and
    // holds nothing, however large a body it announces; the screens without a form (the remote
    // screen, the cover) refuse one as the page does.
    if (CHtmlOut::BodyTooLarge()) {
        RefuseUnread("Status: 413 Content Too Large", Message::kRefusedBodyTooLarge, false);
        return 0;
    }
    if (const PageWord* page = hasCommand ? FindPageWord(word) : nullptr) {
        // A body they do not read is taken in first, as for the page, so that a server
        // writing it neither waits nor resets the connection.
        CHtmlOut::DrainBody();
        g_ini.Load(kIniPath);
        DeriveWorkingSettings();
        return page->show();
    }
    // Null for a word that names no command, which is answered like one that ran.
    const Command* command = hasCommand ? FindCommand(word) : nullptr;

    if (hasCommand) {
        Message reason;
        if (!CommandAllowed(reason)) {
            RefuseUnread("Status: 403 Forbidden", reason, false);
            return 0;
        }
    }

    // Read without the lock: the atomic replace is enough for a reader.
    g_ini.Load(kIniPath);
    DeriveWorkingSettings();

    if (!hasCommand) {
        // A post to the page itself: its body is taken in first, so that a server writing it
        // neither waits for the page nor resets the connection.
        CHtmlOut::DrainBody();
        ChooseResponseLanguage();
        g_html.AddContentType();
        ShowPage();
        return 0;
    }
    Message refusal;
    if (command && KeyRefusal(*command, refusal)) {
        RefuseUnread("Status: 403 Forbidden", refusal, true);
        return 0;
    }

    // The body first: a client that is slow to send it then holds nobody's lock.
    g_html.ReadForm();
    FileLock lock;
    if (!command || (command->flags & kLocks)) {
        // Held from before the load to after the save (until exit), so two commands at the
        // same moment both keep their change. Where no lock file can exist nothing can be
        // saved either, and the command still runs; a lock that another command holds too long
        // means this one is given up, and says so, rather than run on a stale table.
        if (lock.Acquire(kIniLockPath, kLockWaitMilliseconds) == FileLock::kTimedOut) {
            AnswerRefusal("Status: 503 Service Unavailable", Message::kRefusedLockHeld, true);
            return 0;
        }
        // The settings as they are now that no other command can change them.
        g_ini.Load(kIniPath);
        DeriveWorkingSettings();
        if (command && KeyRefusal(*command, refusal)) {
            AnswerRefusal("Status: 403 Forbidden", refusal, true);
            return 0;
        }
    }
    if (command)
        command->handler();
    g_html.AddHeader(BackLocation());
    g_html.Flush();
    return 0;
}

}  // namespace

int TunletMain(int argc, char** argv) {
    // What can come out of a request is a memory shortage and nothing else: std::bad_alloc (or
    // std::length_error) from a text or a table that cannot grow, or an enumeration's entries
    // that pass its limits. That is the shortage of a body that cannot grow and gets its
    // answer: the error page alone and exit code 1 through the normal exit, not an abort with
    // no response. Nothing has reached standard output by then: every response is written by
    // its last step.
    try {
        return ServeRequest(argc, argv);
    } catch (const std::bad_alloc&) {
        g_html.ExitOutOfMemory();
    } catch (const std::length_error&) {
        // A text or a table asked to grow past what it can ever hold: a shortage as well.
        g_html.ExitOutOfMemory();
    } catch (const std::exception& fault) {
        // Anything else is a fault of the program, not a shortage: it goes to the web server's
        // error log, and with nothing on standard output the server answers the request with
        // its own error.
        std::fprintf(stderr, "tunlet: %s\n", fault.what());
        return 1;
    } catch (...) {
        std::fputs("tunlet: an exception of no standard type\n", stderr);
        return 1;
    }
}
