#include "app/remote_page.h"

#include <string>
#include <vector>

#include "app/control_page.h"
#include "app/cover.h"
#include "app/find_page.h"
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
    page += "<FORM action=\"tunlet.exe?";
    page += word;
    page += "\" method=\"POST\">";
    page += kBack;
    page += hidden;
    page += "<INPUT type=\"SUBMIT\" name=\"";
    page += name;
    page += "\" value=\"";
    page += g_html.Text(caption);
    page += "\"></FORM>\n";
}

void AppendControls(std::string& page, const NowPlaying& playing) {
    page += "<P>";
    AppendNowPlayingText(page, playing);
    page += "</P>\n<DIV>\n";
    AppendButton(page, "prev", "PREV", Message::kPrevious);
    AppendButton(page, "pause", "PAUSE", Message::kPlayPause);
    AppendButton(page, "next", "NEXT", Message::kNext);
    page += "</DIV>\n";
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
    page += "<DIV>\n";
    AppendButton(page, "voldown", "VOLDOWN", Message::kVolumeDown);
    AppendButton(page, "volup", "VOLUP", Message::kVolumeUp);
    page += "</DIV>\n";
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

// The recorded list in one form: each playable entry's button posts its own place (AT).
// Written to the body as it grows, so that a long list is not held twice.
// With `removable`, each entry also has the button that removes it (formaction).
void AppendList(std::string& page, const PlayList& list, long long marked, bool removable) {
    page += "<P><B>";
    page += g_html.Text(Message::kPlayList);
    page += "</B></P>\n<FORM action=\"tunlet.exe?jump\" method=\"POST\">";
    page += kBack;
    page += "\n<TABLE>\n";
    for (std::size_t i = 0; i < list.Size(); ++i) {
        const bool playing = static_cast<long long>(i) == marked;
        page += playing ? "<TR><TD>♪<B>" : "<TR><TD>";
        list.AppendShown(page, i);
        page += playing ? "</B></TD><TD>" : "</TD><TD>";
        if (list.Playable(i)) {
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

// The player's own list (player/queue.h), in one form as the recorded list is: an entry's
// "from here" posts its place to jump, its "remove" the same place to remove (formaction).
// Where its entries are played as the recorded list's are, only one that may be has its
// "from here".
void AppendQueueList(std::string& page, const PlayerQueue& queue) {
    page += "<P><B>";
    page += g_html.Text(Message::kPlayList);
    page += "</B></P>\n<FORM action=\"tunlet.exe?jump\" method=\"POST\">";
    page += kBack;
    page += "\n<TABLE>\n";
    for (std::size_t i = 0; i < queue.paths.size(); ++i) {
        const bool playing = static_cast<long long>(i) == queue.current;
        page += playing ? "<TR><TD>♪<B>" : "<TR><TD>";
        const std::string& path = queue.paths[i];
        if (!queue.titles[i].empty())
            AppendHtmlEscaped(page, queue.titles[i]);
        else
            AppendHtmlEscaped(page, path.substr(FileNameStart(path)));
        page += playing ? "</B></TD><TD>" : "</TD><TD>";
        if (!queue.jumpsAsRecorded || MayPlayPath(path)) {
            page += "<BUTTON type=\"submit\" name=\"AT\" value=\"";
            page += std::to_string(i);
            page += "\">";
            page += g_html.Text(Message::kPlayFromHere);
            page += "</BUTTON>";
        }
        if (queue.canRemove)
            AppendRemoveButton(page, i);
        page += "</TD></TR>\n";
        if (page.size() >= kListWriteOutBytes) {
            g_html.Write(page);
            page.clear();
        }
    }
    page += "</TABLE>\n</FORM>\n";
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
    ChooseResponseLanguage();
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
    g_html.AddContentType();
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
    page += "<INPUT type=\"SUBMIT\" name=\"STOP\" value=\"";
    page += g_html.Text(Message::kStop);
    page += "\"></FORM>\n";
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
        AppendList(page, list, marked, queues && queue.sameAsRecorded && queue.canRemove);
    AppendSearchForm(page, std::string());
    page += "<P><A href=\"tunlet.exe\">";
    page += g_html.Text(Message::kFolderLink);
    page += "</A></P>\n</MAIN>\n";
    g_html.Write(page);
    PrintPageFoot();
    g_html.Flush();
    return 0;
}
