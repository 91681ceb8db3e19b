/*
 * Carries a command's failure from the request that met it to the page that follows. The Say
 * functions keep the first failure in file-wide state, from which SaidQuerySuffix makes the
 * redirect's word and WriteSaidFailure the log line, so both must run after the command. On the
 * next request ReadSaid turns the query's words back into a Said value, and AppendSaidSentence,
 * called after it, writes the sentence. The two directions share the word table but no variables.
 */
#include "app/said.h"

#include <cstdio>

#include "app/program.h"
#include "html/html_escape.h"
#include "os/codepage.h"
#include "os/system_error.h"

namespace {

// The values are indexes into kWords, so both change together; kNone stays 0, where ReadSaid's
// search does not look.
enum class Said {
    kNone,
    kNothingSelected,
    kNothingPlayable,
    kNotFound,
    kNotExecutable,
    kNotStarted,
    kEnded,
    kRefused,
    kNotListed,
    kNotTaken
};

// The words, in the order of Said; kNone has none.
const char* const kWords[] = {"",        "noselection", "noplayable", "notfound",  "notexec",
                              "nostart", "ended",       "refused",    "notlisted", "nottaken"};

// What this request said, for its redirect, and what the request's query says, for its page.
Said g_said = Said::kNone;
unsigned long g_saidCode = 0;
// What failed, for the log line; empty while nothing failed.
std::string g_failure;
Said g_shown = Said::kNone;
// Has meaning only while g_shown is kNotStarted.
unsigned long g_shownCode = 0;

// The setting as one line of the log, in UTF-8: each control byte as \xNN, so that a line end in a
// hand-written path cannot start a line of its own.
std::string LogText(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string line;
    // The conversion comes first, so the bytes tested are those written; bytes from 0x80 up pass
    // unchanged. A line feed, 0x0a, becomes the four characters \x0a.
    for (const char c : Utf8FromText(text)) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            line += "\\x";
            line += kHex[byte >> 4];
            line += kHex[byte & 15];
        } else {
            line += c;
        }
    }
    return line;
}

// Keeps the first failure of the request, for the redirect and the log.
void Say(Said what, unsigned long code, const std::string& line) {
    // The test is on the line, not on g_said, because SayFailed keeps kNone: a later failure must
    // not add a word to the redirect after it.
    if (!g_failure.empty())
        return;
    g_said = what;
    g_saidCode = code;
    g_failure = line;
}

// `text` as a code of the system: 1 to 10 decimal digits, at most 4294967295.
bool ReadCode(const std::string& text, unsigned long& code) {
    // Ten digits at most also keep the sum below from overflowing, as 9999999999 fits easily in 64
    // bits.
    if (text.empty() || text.size() > 10)
        return false;
    unsigned long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // Ten digits can still be too many: 4294967295 passes, 4294967296 does not. The caller's code
    // is written only on success.
    if (value > 4294967295ull)
        return false;
    code = static_cast<unsigned long>(value);
    return true;
}

}  // namespace

void SayNothingSelected() {
    Say(Said::kNothingSelected, 0, "nothing was selected");
}

void SayNothingPlayable() {
    Say(Said::kNothingPlayable, 0, "the folder lists no file to play");
}

void SayStartFailed(const std::string& playerPath, int error,
                    const std::vector<std::string>& searched) {
    const Said what = IsNotFoundError(error)        ? Said::kNotFound
                      : IsNotExecutableError(error) ? Said::kNotExecutable
                                                    : Said::kNotStarted;
    std::string line =
        "cannot start " + LogText(playerPath) + ": " + LogText(SystemErrorText(error));
    // Places a and b add "; looked in: a, b"; an empty list adds nothing.
    for (std::size_t i = 0; i < searched.size(); ++i)
        line += (i == 0 ? "; looked in: " : ", ") + LogText(searched[i]);
    // Going through unsigned keeps a negative error within ReadCode's limit: with a 32-bit int, -1
    // travels as 4294967295 and is cast back to int for the sentence.
    Say(what, static_cast<unsigned long>(static_cast<unsigned>(error)), line);
}

void SayPlayerEnded(const std::string& playerPath) {
    Say(Said::kEnded, 0, "the player ended at once: " + LogText(playerPath));
}

void SayRefusedChoice() {
    Say(Said::kRefused, 0, "a chosen entry is no file to play");
}

void SayNotInList() {
    Say(Said::kNotListed, 0, "no such entry in the list");
}

void SayPlayerDidNotTake() {
    Say(Said::kNotTaken, 0, "the player did not take it");
}

void SayFailed(const std::string& what) {
    // With kNone the redirect gets no suffix, yet the line is logged and, unless empty, holds the
    // request's one place for a failure.
    Say(Said::kNone, 0, LogText(what));
}

void WriteSaidFailure(const char* word) {
    if (!g_failure.empty())
        std::fprintf(stderr, "tunlet: %s: %s\n", word, g_failure.c_str());
}

std::string SaidQuerySuffix() {
    if (g_said == Said::kNone)
        return std::string();
    std::string suffix = "+said+";
    suffix += kWords[static_cast<int>(g_said)];
    // The other words fix their sentence by themselves; this one needs the number to look up the
    // system's text. Error 5 gives "+said+nostart+5".
    if (g_said == Said::kNotStarted) {
        suffix += '+';
        suffix += std::to_string(g_saidCode);
    }
    return suffix;
}

void ReadSaid(const std::vector<std::string>& words) {
    g_shown = Said::kNone;
    if (words.empty() || words.size() > 2)
        return;
    // Starts at 1 so that an empty query word cannot match the empty word of kNone.
    for (int i = 1; i < static_cast<int>(sizeof kWords / sizeof kWords[0]); ++i) {
        if (words[0] != kWords[i])
            continue;
        const Said what = static_cast<Said>(i);
        const bool hasCode = what == Said::kNotStarted;
        // The count is tested before words[1] is read. "nostart" without a code and "ended" with a
        // second word both show nothing.
        if (words.size() != (hasCode ? 2u : 1u) || (hasCode && !ReadCode(words[1], g_shownCode)))
            return;
        g_shown = what;
        return;
    }
}

void AppendSaidSentence(std::string& page) {
    if (g_shown == Said::kNone)
        return;
    page += "<P><B>";
    switch (g_shown) {
        case Said::kNone:
            break;
        case Said::kNothingSelected:
            page += g_html.Text(Message::kSaidNothingSelected);
            break;
        case Said::kNothingPlayable:
            page += g_html.Text(Message::kSaidNothingPlayable);
            break;
        case Said::kNotFound:
        case Said::kNotExecutable:
        case Said::kNotStarted:
            page += g_html.Text(Message::kSaidNotStartedLead);
            // The three causes share their lead and end and differ only here. The system's own
            // text is escaped, as it goes into HTML.
            if (g_shown == Said::kNotFound)
                page += g_html.Text(Message::kSaidNotFound);
            else if (g_shown == Said::kNotExecutable)
                page += g_html.Text(Message::kSaidNotExecutable);
            else
                AppendHtmlEscaped(page, SystemErrorText(static_cast<int>(g_shownCode)));
            page += g_html.Text(Message::kSaidNotStartedEnd);
            page += g_html.Text(Message::kSaidSetPlayerPath);
            break;
        case Said::kEnded:
            page += g_html.Text(Message::kSaidPlayerEnded);
            break;
        case Said::kRefused:
            page += g_html.Text(Message::kSaidRefusedChoice);
            break;
        case Said::kNotListed:
            page += g_html.Text(Message::kSaidNotInList);
            break;
        case Said::kNotTaken:
            page += g_html.Text(Message::kSaidPlayerDidNotTake);
            break;
    }
    page += "</B></P>";
}
