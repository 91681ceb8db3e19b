#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/commands.h"
#include "app/control_page.h"
#include "app/cover.h"
#include "app/cross_site.h"
#include "app/find_page.h"
#include "app/icons.h"
#include "app/program.h"
#include "app/remote_page.h"
#include "app/said.h"
#include "os/file_replace.h"
#include "os/std_streams.h"

namespace {

// What the entry does for a word before and around its handler, so that every check is made
// here, in one place, and no handler makes one of its own.
enum CommandFlags : unsigned {
    // Holds the settings lock from the load to the save. Commands that only talk to the player
    // change no setting and need not wait behind one that does.
    kLocks = 1u << 0,
    // Changes the player's path, class or options, which fixedPlayer=1 keeps to the file alone.
    kPlayerSetting = 1u << 1,
    // Reaches folders and files, which a rootFolder confines: refused while its line cannot be
    // read.
    kReachesFiles = 1u << 2,
    // Answers with a page of its own instead of the redirect. It changes nothing, so it takes
    // no lock and passes no cross-site guard, as the control page does not; a body it does not
    // read is taken in first, so that a server writing it neither waits nor resets the
    // connection.
    kShowsPage = 1u << 3,
    // Its answer holds text in the request's language, chosen here before it runs. (An answer
    // in the default language names none; a redirect or an image must stay so.)
    kInLanguage = 1u << 4,
    // An HTML page: the entry writes its head (the content type) before it runs.
    kHtmlHead = 1u << 5,
};

// A page of the program's own: HTML in the request's language.
const unsigned kHtmlPage = kShowsPage | kInLanguage | kHtmlHead;

struct Command {
    const char* word;
    // 0 when it did what its word asks, -1 when it did not (os/result.h); a failure worth the
    // server's log is said (app/said.h), and the entry writes its one line.
    int (*handler)();
    unsigned flags;
};

// Compared in this order, byte for byte, the whole word, letter case significant. The empty
// word is a query that names no command: the control page.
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
    // The queue: the player's own list, which tunlet.m3u8 follows under the lock.
    {"add", DoAdd, kLocks | kReachesFiles},
    {"playnext", DoPlayNext, kLocks | kReachesFiles},
    {"remove", DoRemove, kLocks},
    {"shuffle", DoShuffle, kLocks},
    {"repeat", DoRepeat, 0},
    // The pages. The control page, and with what the press before it did not do (app/said.h).
    {"", ShowPage, kHtmlPage},
    {"said", ShowPage, kHtmlPage},
    {"remote", ShowRemotePage, kHtmlPage},
    // The search: tunlet.exe?find, and its GET form's tunlet.exe?find=&Q=...
    {"find", ShowFindPage, kHtmlPage},
    // The cover writes its own head (a picture's type and length), or the plain sentence that
    // there is none.
    {"art", SendCover, kShowsPage | kInLanguage},
    // The icon and the web app manifest (app/icons.h), bytes with heads of their own.
    {"icon", SendIcon, kShowsPage},
    {"manifest", SendManifest, kShowsPage},
};

// Where a command sends the browser back to: the remote screen for a form of it (the field
// BACK holding exactly "remote"), the control page for everything else. No other place is
// ever named, whatever the field holds.
// A failure the command said (app/said.h) follows as the query's words.
std::string BackLocation() {
    const char* back = g_html.GetFormValue("BACK");
    const std::string said = SaidQuerySuffix();
    if (back && std::strcmp(back, "remote") == 0)
        return "Location: tunlet.exe?remote" + said;
    return said.empty() ? "Location: tunlet.exe" : "Location: tunlet.exe?" + said.substr(1);
}

// The row of `word`, or null for a word that names none.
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

// The most words of a query that are read; a page word reads at most four.
const std::size_t kMostQueryWords = 8;

// The query's words: the arguments, or, from a web server that passes no arguments, the
// "+"-separated words of a query string without "=", URL-decoded. The first is the command
// word. False when there is none.
bool FindQueryWords(int argc, char** argv, std::vector<std::string>& words) {
    words.clear();
    if (argc >= 2) {
        for (int i = 1; i < argc && words.size() < kMostQueryWords; ++i) words.push_back(argv[i]);
        return true;
    }
    const char* query = std::getenv("QUERY_STRING");
    if (!query || !*query || std::strchr(query, '='))
        return false;
    words.emplace_back();
    // Decoded as the form's fields are: the same query gives the same word on every server.
    for (const char* p = query; *p;) {
        const char c = *p++;
        if (c == '+') {
            if (words.size() == kMostQueryWords)
                break;
            words.emplace_back();
            continue;
        }
        words.back() += c == '%' ? CHtmlOut::DecodeEscape(p) : c;
    }
    return true;
}

// Hands the words after "said" (the first word, or the second after "remote") to the page.
void TakeSaidWords(const std::vector<std::string>& words) {
    const std::size_t at = !words.empty() && words[0] == "said"                              ? 1
                           : words.size() >= 2 && words[0] == "remote" && words[1] == "said" ? 2
                                                                                             : 0;
    if (at != 0)
        ReadSaid(
            std::vector<std::string>(words.begin() + static_cast<std::ptrdiff_t>(at), words.end()));
}

// A refusal: `status` and one plain-text sentence of the message table, in the request's
// language. The settings are read for their language key when the request has not read them.
void AnswerRefusal(const char* status, Message sentence, bool settingsLoaded) {
    if (!settingsLoaded)
        g_ini.Load(kIniPath);
    ChooseResponseLanguage();
    AnswerPlainText(status, sentence);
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

// Runs the handler of `command` with what its row asks for first: the response's language, the
// page's head. The failure it said goes to standard error as one line that begins with the
// command's word, which the web server keeps in its error log: the cause comes from what was
// said, not from the result (app/commands.h), since a -1 with nothing said is a request the
// handler refused, and a player that started and then ended at once is said beside a 0.
void RunCommand(const Command& command) {
    if (command.flags & kInLanguage)
        ChooseResponseLanguage();
    if (command.flags & kHtmlHead)
        g_html.AddContentType();
    command.handler();
    WriteSaidFailure(command.word);
}

int ServeRequest(int argc, char** argv) {
    SetBinaryStdStreams();
    g_html.Setup("tunlet", nullptr, nullptr);

    std::vector<std::string> words;
    const bool hasCommand = FindQueryWords(argc, argv, words);
    const std::string word = hasCommand ? words[0] : std::string();
    // Every refusal comes before the body is read, so a refused request costs no memory and
    // holds nothing, however large a body it announces; the screens without a form (the remote
    // screen, the cover) refuse one as the page does.
    if (CHtmlOut::BodyTooLarge()) {
        RefuseUnread("Status: 413 Content Too Large", Message::kRefusedBodyTooLarge, false);
        return 0;
    }
    // A query that names no command is the control page's, or the search form's: a GET whose
    // words are fields, so its query has "=", and its first field names the page. A word given
    // empty (an empty argument) names none and is answered like an unknown one.
    const Command* command =
        !hasCommand    ? FindCommand(IsSearchQuery(std::getenv("QUERY_STRING")) ? "find" : "")
        : word.empty() ? nullptr
                       : FindCommand(word);
    if (command && (command->flags & kShowsPage)) {
        CHtmlOut::DrainBody();
        // Read without the lock: the atomic replace is enough for a reader.
        g_ini.Load(kIniPath);
        DeriveWorkingSettings();
        TakeSaidWords(words);
        SetRequestWords(std::move(words));
        RunCommand(*command);
        return 0;
    }
    // From here on a word that names no command (null), which is answered like one that ran.
    Message reason;
    if (!CommandAllowed(reason)) {
        RefuseUnread("Status: 403 Forbidden", reason, false);
        return 0;
    }

    g_ini.Load(kIniPath);
    DeriveWorkingSettings();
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
        RunCommand(*command);
    g_html.AddHeader(BackLocation().c_str());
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
