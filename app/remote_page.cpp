#include "app/remote_page.h"

#include <string>
#include <vector>

#include "app/cover.h"
#include "app/find_page.h"
#include "app/page_pieces.h"
#include "app/play_list.h"
#include "app/program.h"
#include "app/said.h"
#include "html/html_escape.h"
#include "os/full_path.h"
#include "player/player.h"
#include "player/queue.h"
#include "player/transport.h"

namespace {

// A screen for a phone only, at any width: text of 16 pixels, controls of at least 44, the
// picture and long names kept within the width.
const char* const kRemoteHeadLines =
    "<META name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<STYLE>\n"
    "body { font-size: 16px; overflow-wrap: anywhere; }\n"
    "font { font-size: 16px; }\n"
    "form { display: inline; margin: 0; }\n"
    "input[type=\"submit\"], button { font-size: 16px; min-height: 44px; min-width: 44px;"
    " padding: 0 14px; margin: 4px 4px 4px 0; }\n"
    "input[type=\"search\"] { font-size: 16px; min-height: 44px; box-sizing: border-box;"
    " max-width: 100%; }\n"
    // The cover's box has its size before the picture arrives, so nothing below it moves.
    "img { display: block; width: min(100%, 60vh); aspect-ratio: 1 / 1; object-fit: contain; }\n"
    "h1 { font-size: 20px; margin: 0 0 8px; }\n"
    "table { border-collapse: collapse; width: 100%; }\n"
    "td { padding: 2px 4px 2px 0; }\n"
    "td + td { width: 1%; white-space: nowrap; }\n"
    "a { display: inline-block; min-height: 44px; line-height: 44px; min-width: 44px; }\n"
    "</STYLE>\n";

// The hidden field that brings a command back to this screen.
const char* const kBack = "<INPUT type=\"hidden\" name=\"BACK\" value=\"remote\">";

// The refresh's delay: the seconds left in the track plus one, within 2 and 30; 30 when the
// player does not say, or nothing moves on.
long long RefreshSeconds(bool control, const NowPlaying& playing) {
    if (!control || playing.state != NowPlaying::State::kPlaying ||
        playing.lengthMilliseconds < 0 || playing.positionMilliseconds < 0)
        return 30;
    const long long left = playing.lengthMilliseconds > playing.positionMilliseconds
                               ? (playing.lengthMilliseconds - playing.positionMilliseconds) / 1000
                               : 0;
    const long long seconds = left + 1;
    return seconds < 2 ? 2 : seconds > 30 ? 30 : seconds;
}

// One button of its own form, posting `word` with the hidden fields `hidden` (may be empty).
void AppendButton(std::string& page, const char* word, const char* name, Message caption,
                  const std::string& hidden = std::string()) {
    AppendButtonForm(page, word, "", kBack + hidden, name, caption);
}

// The transport buttons from `first` up to `end` (kTransportButtons), in a row of their own.
void AppendTransportRow(std::string& page, std::size_t first, std::size_t end) {
    page += "<DIV>\n";
    for (std::size_t i = first; i < end; ++i) {
        const TransportButton& button = kTransportButtons[i];
        AppendButton(page, button.command, button.name, button.caption);
    }
    page += "</DIV>\n";
}

void AppendControls(std::string& page, const NowPlaying& playing) {
    page += "<P>";
    AppendNowPlayingText(page, playing);
    page += "</P>\n";
    // Previous, pause and next; the seek buttons; the volume.
    AppendTransportRow(page, 0, 3);
    if (playing.canSeek) {
        static const struct {
            const char* by;
            Message caption;
        } kSeeks[] = {{"-30", Message::kBack30},
                      {"-10", Message::kBack10},
                      {"10", Message::kForward10},
                      {"30", Message::kForward30}};
        page += "<DIV>\n";
        for (const auto& seek : kSeeks) {
            AppendButton(
                page, "seek", "SEEK", seek.caption,
                std::string("<INPUT type=\"hidden\" name=\"BY\" value=\"") + seek.by + "\">");
        }
        page += "</DIV>\n";
    }
    AppendTransportRow(page, 3, 5);
}

// The button of entry `i` that removes it from the player's list, in the list's form (a
// button submits unless told otherwise: a long list is a long page, and every byte counts).
void AppendRemoveButton(std::string& page, std::size_t i) {
    page += "<BUTTON name=\"AT\" value=\"";
    page += std::to_string(i);
    page += "\" formaction=\"tunlet.exe?remove\">";
    page += g_html.Text(Message::kRemove);
    page += "</BUTTON>";
}

// A long list goes into the body in pieces of about this size, so that it is never held
// whole in the page text as well as in the body.
constexpr std::size_t kListWriteOutBytes = 64 * 1024;

// A list in one form: each entry's "from here" posts its place (AT) to jump; with `removable`,
// its "remove" posts the same place to remove (formaction). `entries` is their count, `marked`
// the one playing (-1 for none); `appendShown` appends entry i's shown name, `playable` says
// whether it may be played. Written to the body as it grows, so that a long list is not held
// twice.
template <typename Shown, typename Playable>
void AppendList(std::string& page, std::size_t entries, long long marked, bool removable,
                const Shown& appendShown, const Playable& playable) {
    page += "<P><B>";
    page += g_html.Text(Message::kPlayList);
    page += "</B></P>\n<FORM action=\"tunlet.exe?jump\" method=\"POST\">";
    page += kBack;
    page += "\n<TABLE>\n";
    for (std::size_t i = 0; i < entries; ++i) {
        const bool playing = static_cast<long long>(i) == marked;
        page += playing ? "<TR><TD>♪<B>" : "<TR><TD>";
        appendShown(page, i);
        page += playing ? "</B></TD><TD>" : "</TD><TD>";
        if (playable(i)) {
            page += "<BUTTON type=\"submit\" name=\"AT\" value=\"";
            page += std::to_string(i);
            page += "\">";
            page += g_html.Text(Message::kPlayFromHere);
            page += "</BUTTON>";
        }
        if (removable)
            AppendRemoveButton(page, i);
        page += "</TD></TR>\n";
        if (page.size() >= kListWriteOutBytes) {
            g_html.Write(page);
            page.clear();
        }
    }
    page += "</TABLE>\n</FORM>\n";
}

// The recorded list, each playable entry with its button.
void AppendRecordedList(std::string& page, const PlayList& list, long long marked, bool removable) {
    AppendList(
        page, list.Size(), marked, removable,
        [&list](std::string& text, std::size_t i) { list.AppendShown(text, i); },
        [&list](std::size_t i) { return list.Playable(i); });
}

// The player's own list (player/queue.h), each entry by its title, else its file name. Where
// its entries are played as the recorded list's are, only one that may be has its "from here".
void AppendQueueList(std::string& page, const PlayerQueue& queue) {
    AppendList(
        page, queue.paths.size(), queue.current, queue.canRemove,
        [&queue](std::string& text, std::size_t i) {
            const std::string& path = queue.paths[i];
            if (!queue.titles[i].empty())
                AppendHtmlEscaped(text, queue.titles[i]);
            else
                AppendHtmlEscaped(text, path.substr(FileNameStart(path)));
        },
        [&queue](std::size_t i) { return !queue.jumpsAsRecorded || MayPlayPath(queue.paths[i]); });
}

// The shuffle and repeat toggles, each showing the state it is in.
void AppendToggles(std::string& page, const PlayerQueue& queue) {
    if (!queue.canShuffle && !queue.canRepeat)
        return;
    page += "<DIV>\n";
    if (queue.canShuffle) {
        AppendButton(page, "shuffle", "SHUFFLE",
                     queue.shuffle ? Message::kShuffleOn : Message::kShuffleOff);
    }
    if (queue.canRepeat) {
        AppendButton(page, "repeat", "REPEAT",
                     queue.repeat ? Message::kRepeatOn : Message::kRepeatOff);
    }
    page += "</DIV>\n";
}

}  // namespace

int ShowRemotePage() {
    const PlayerHandle player = FindPlayer(g_work.playerClass);
    const bool running = player != kNoPlayer;
    // The player's own list where it tells it (found to be the recorded one, as after every
    // change made here, it is shown from that file); else the recorded one.
    PlayList list;
    list.Read();
    std::vector<std::string_view> lines;
    lines.reserve(list.Size());
    for (std::size_t i = 0; i < list.Size(); ++i) lines.push_back(list.Line(i));
    NowPlaying playing;
    bool control = false;
    PlayerQueue queue;
    bool queues = false;
    if (running)
        AskNowPlayingAndQueue(player, g_work.playerClass, playing, control, queue, queues, &lines);
    const bool ownList = queues && queue.hasList && !queue.sameAsRecorded;
    long long marked = control ? PlayingEntry(list, playing) : -1;
    if (queues && queue.sameAsRecorded)
        marked = queue.current;
    Cover cover;
    const bool hasCover = control && FindCover(playing, PlayingFile(playing, list), false, cover);

    std::string head;
    if (running) {
        head = "<META http-equiv=\"refresh\" content=\"";
        head += std::to_string(RefreshSeconds(control, playing));
        head += "\">\n";
    }
    head += kIconHeadLines;
    head += kRemoteHeadLines;
    // A screen of tunlet's own: it names its language in either, has one heading, and holds
    // everything in its main landmark.
    g_html.PrintHead(g_html.Text(Message::kRemoteTitle), 1, head.c_str(), true);

    std::string page = "<MAIN>\n<H1>";
    page += g_html.Text(Message::kRemoteTitle);
    page += "</H1>\n";
    std::string said;
    AppendSaidSentence(said);
    if (!said.empty())
        page += said + "\n";
    page += "<FORM action=\"tunlet.exe?stop\" method=\"POST\">";
    page += kBack;
    page += "\n";
    AppendPlayerState(page, running);
    AppendSubmit(page, "STOP", Message::kStop);
    page += "</FORM>\n";
    if (hasCover) {
        page += "<IMG src=\"tunlet.exe?art+";
        page += cover.key;
        page += "\" alt=\"\">\n";
    }
    if (control)
        AppendControls(page, playing);
    if (queues)
        AppendToggles(page, queue);
    if (ownList)
        AppendQueueList(page, queue);
    else
        AppendRecordedList(page, list, marked, queues && queue.sameAsRecorded && queue.canRemove);
    AppendSearchForm(page, std::string());
    page += "<P><A href=\"tunlet.exe\">";
    page += g_html.Text(Message::kFolderLink);
    page += "</A></P>\n</MAIN>\n";
    g_html.Write(page);
    PrintPageFoot();
    g_html.Flush();
    return 0;
}
