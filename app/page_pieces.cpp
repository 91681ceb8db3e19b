/*
 * Builds markup shared by several pages by appending to a string the caller owns, with captions
 * and state words taken from g_html in the response's language. AppendButtonForm wraps
 * AppendSubmit in a form, and AppendNowPlayingText uses AppendMinutesSeconds for its times. The
 * page foot alone bypasses the string and goes straight to g_html.
 */
#include "app/page_pieces.h"

#include "app/program.h"
#include "html/html_escape.h"
#include "player/transport.h"

namespace {

// The values the pages pass to the page foot besides the program name and the version.
const char* const kContactName = "tunlet project";
const char* const kContactAddress = "";
const char* const kRightsHolder = "tunlet project";

// Appends a time as m:ss (minutes as many as there are).
void AppendMinutesSeconds(std::string& page, long long milliseconds) {
    // Fractions of a second are cut, not rounded: 245999 gives 245 seconds, shown as 4:05. The
    // value must not be negative, or the digit sums below leave '0' to '9'; the callers test for
    // that.
    const long long seconds = milliseconds / 1000;
    page += std::to_string(seconds / 60);
    page += ':';
    page += static_cast<char>('0' + seconds % 60 / 10);
    page += static_cast<char>('0' + seconds % 10);
}

}  // namespace

const char* const kProgramName = "tunlet";
const char* const kVersion = "0.10";

// The size 5 also stands in the header's declaration, so adding a button changes both.
const TransportButton kTransportButtons[5] = {
    {"prev", "PREV", Message::kPrevious},   {"pause", "PAUSE", Message::kPlayPause},
    {"next", "NEXT", Message::kNext},       {"voldown", "VOLDOWN", Message::kVolumeDown},
    {"volup", "VOLUP", Message::kVolumeUp},
};

// `name` goes into the attribute unescaped, so it must hold no quote or markup.
void AppendSubmit(std::string& page, const char* name, Message caption) {
    page += "<INPUT type=\"SUBMIT\" name=\"";
    page += name;
    page += "\" value=\"";
    page += g_html.Text(caption);
    page += "\">";
}

void AppendButtonForm(std::string& page, const char* command, const char* attributes,
                      const std::string& fields, const char* name, Message caption) {
    page += "<FORM action=\"tunlet.exe?";
    page += command;
    page += "\" method=\"POST\"";
    page += attributes;
    page += ">";
    page += fields;
    AppendSubmit(page, name, caption);
    page += "</FORM>\n";
}

void AppendPlayerState(std::string& page, bool running) {
    page += g_html.Text(Message::kPlayerIs);
    page += "<B>";
    // The sentence comes in three messages so that only the state word falls inside the bold tags.
    page += g_html.Text(running ? Message::kRunning : Message::kNotRunning);
    page += "</B>";
    page += g_html.Text(Message::kPlayerIsEnd);
}

void AppendNowPlayingText(std::string& page, const NowPlaying& playing) {
    // A state other than these three gives null, and the state part is then left out.
    const char* state =
        playing.state == NowPlaying::State::kPlaying   ? g_html.Text(Message::kPlaying)
        : playing.state == NowPlaying::State::kPaused  ? g_html.Text(Message::kPaused)
        : playing.state == NowPlaying::State::kStopped ? g_html.Text(Message::kStopped)
                                                       : nullptr;
    // What goes before the next part: nothing until a part has been written, a blank after that.
    // With only the volume known, the text so begins without a blank.
    const char* gap = "";
    if (state) {
        page += "<B>";
        page += state;
        page += "</B>";
        gap = " ";
    }
    if (!playing.artists.empty() || !playing.title.empty()) {
        page += gap;
        // Shown only (a title from a file name may hold a stray byte's stand-in).
        AppendHtmlShown(page, playing.artists.c_str());
        if (!playing.artists.empty() && !playing.title.empty())
            page += " - ";
        AppendHtmlShown(page, playing.title.c_str());
        gap = " ";
    }
    if (playing.positionMilliseconds >= 0 || playing.lengthMilliseconds >= 0) {
        page += gap;
        if (playing.positionMilliseconds >= 0)
            AppendMinutesSeconds(page, playing.positionMilliseconds);
        if (playing.lengthMilliseconds >= 0) {
            // With the position unknown, a length of 245000 reads "/ 4:05", so it can't be taken
            // for a position.
            page += playing.positionMilliseconds >= 0 ? " / " : "/ ";
            AppendMinutesSeconds(page, playing.lengthMilliseconds);
        }
        gap = " ";
    }
    // Negative means unknown; a volume of 0 is still shown.
    if (playing.volumePercent >= 0) {
        page += gap;
        page += g_html.Text(Message::kVolume);
        page += std::to_string(playing.volumePercent);
        page += "%";
    }
}

void PrintPageFoot() {
    g_html.PrintFoot(kContactName, kContactAddress, kProgramName, kVersion, kRightsHolder);
}
