#include "app/control_page.h"

#include <string>
#include <string_view>

#include "app/find_page.h"
#include "app/folder_listing.h"
#include "app/page_pieces.h"
#include "app/program.h"
#include "app/said.h"
#include "html/html_escape.h"
#include "player/player.h"
#include "player/queue.h"
#include "player/session.h"
#include "player/transport.h"

namespace {

// Whether the page is in a language of tunlet's own: its markup may then gain what the
// Japanese control page, kept byte for byte as it has always been, does not have (accessible
// names, a heading).
bool IsOwnLanguagePage() {
    return g_html.GetLanguage() != kDefaultLanguage;
}

// Closes an attribute value and, on a page of tunlet's own language (not the Japanese control
// page, whose markup stays as it has always been), opens aria-label with `caption` as the field's
// accessible name, left open as the value before it was.
void AppendOwnName(std::string& page, Message caption) {
    if (!IsOwnLanguagePage())
        return;
    page += "\" aria-label=\"";
    page += g_html.Text(caption);
}

// The cell of a row's caption and the opening of the cell beside it.
void AppendCaptionCell(std::string& page, Message caption) {
    page += "<TD>\n";
    page += g_html.Text(caption);
    page += "</TD>\n<TD>\n";
}

// One row of a text field in a form of its own that posts to `command`: the caption, the field
// `field` holding `value` (HTML-escaped), and the change button.
void AppendFieldRow(std::string& page, const char* command, Message caption, const char* field,
                    const std::string& value) {
    page += "<TR>\n<FORM action=\"tunlet.exe?";
    page += command;
    page += "\" method=\"POST\">\n";
    AppendCaptionCell(page, caption);
    page += "<INPUT type=\"TEXT\" name=\"";
    page += field;
    AppendOwnName(page, caption);
    page += "\" value=\"";
    AppendHtmlEscaped(page, value);
    page += "\" size=48 maxlength=255></TD>\n<TD>\n";
    AppendSubmit(page, "CHANGE", Message::kChange);
    page += "</TD>\n</FORM>\n</TR>\n";
}

// The options of the FILE list, written to the body one at a time as they are found, so that
// a long listing is never held twice (in a text of its own and in the body).
class OptionWriter : public ListingSink {
public:
    // One option; the name appears twice (value and caption), escaped once. The page lists
    // the bare name, whatever folder part its piece has.
    void Add(bool isFolder, std::string_view, const char* name) override {
        m_name.clear();
        AppendHtmlEscaped(m_name, name);
        m_line.clear();
        m_line += isFolder ? "<OPTION value=\"F:" : "<OPTION value=\"M:";
        m_line += m_name;
        m_line += isFolder ? "\">[" : "\">";
        // The caption shows a stray byte of a name as the replacement mark; the value keeps its
        // stand-in, which names the file (stand-ins' references all begin "&#63").
        if (m_name.find("&#63") == std::string::npos) {
            m_line += m_name;
        } else {
            m_caption.clear();
            AppendHtmlShown(m_caption, name);
            m_line += m_caption;
        }
        m_line += isFolder ? "]</OPTION>\n" : "</OPTION>\n";
        g_html.Write(m_line);
    }

private:
    std::string m_name;
    std::string m_caption;
    std::string m_line;
};

// Writes the page text built so far into the body and empties the text, keeping its block.
void SpillToBody(std::string& text) {
    g_html.Write(text);
    text.clear();
}

// The row of what plays, the five transport buttons, each a form of its own as the stop
// button is, and the link to the remote screen.
void AppendNowPlayingRow(std::string& page, const NowPlaying& playing) {
    page += "<TR>\n<TD colspan=3>\n";
    AppendNowPlayingText(page, playing);
    page += "<BR>\n";
    for (const TransportButton& button : kTransportButtons) {
        AppendButtonForm(page, button.command, " style=\"display:inline\"", "\n", button.name,
                         button.caption);
    }
    page += "<A href=\"tunlet.exe?remote\">";
    page += g_html.Text(Message::kRemoteLink);
    page += "</A>\n</TD>\n</TR>\n";
}

// A button of the play form that posts the same fields to the command `word` instead
// (formaction), so that the selection is made once for play and for the queue alike.
void AppendQueueButton(std::string& page, const char* word, const char* name, Message caption) {
    page += "<BR>\n<INPUT type=\"SUBMIT\" name=\"";
    page += name;
    page += "\" value=\"";
    page += g_html.Text(caption);
    page += "\" formaction=\"tunlet.exe?";
    page += word;
    page += "\">";
}

// One row of the player's settings: its field and button, or under fixedPlayer only its
// caption and value as text, since no command may change it.
void AppendPlayerRow(std::string& page, const char* command, Message caption, const char* field,
                     const std::string& value) {
    if (!g_work.fixedPlayer) {
        AppendFieldRow(page, command, caption, field, value);
        return;
    }
    page += "<TR>\n";
    AppendCaptionCell(page, caption);
    AppendHtmlEscaped(page, value);
    page += "</TD>\n</TR>\n";
}

void AppendPage(std::string& page) {
    const std::string patterns = ListedPatterns();
    const PlayerHandle player = FindPlayer(g_work.playerClass);
    const bool running = player != kNoPlayer;

    // The page's one heading, on the pages of tunlet's own language.
    page += IsOwnLanguagePage() ? "<H1><FONT size=5>" : "<FONT size=5>";
    page += kProgramName;
    page += "</FONT> version ";
    page += kVersion;
    if (IsOwnLanguagePage())
        page += "</H1>";
    // A protective key that cannot be read keeps its protection on; the page says why.
    const auto appendWarning = [&page](Message line) {
        page += "\n<P><B>";
        page += g_html.Text(line);
        page += "</B></P>";
    };
    if (g_ini.FileForm() == CIniFile::Form::kUnreadable) {
        appendWarning(Message::kIniNotText);  // both keys are unreadable then: one line says why
    } else {
        if (g_work.rootUnreadable)
            appendWarning(Message::kRootUnreadable);
        if (g_work.fixedPlayerUnreadable)
            appendWarning(Message::kFixedPlayerUnreadable);
    }
    if (g_ini.FileForm() != CIniFile::Form::kUnreadable && g_ini.BadLine() != 0) {
        page += "\n<P><B>";
        page += g_html.Text(Message::kIniBadLineLead);
        page += std::to_string(g_ini.BadLine());
        page += g_html.Text(Message::kIniBadLineEnd);
        page += "</B></P>";
    }
    // What the press before this page did not do; nothing on a plain page.
    std::string said;
    AppendSaidSentence(said);
    if (!said.empty()) {
        page += '\n';
        page += said;
    }
    page +=
        "\n<TABLE noborder>\n"
        "<FORM action=\"tunlet.exe?stop\" method=\"POST\">\n<TR>\n<TD colspan=2>\n";
    AppendPlayerState(page, running);
    // Why no player runs, where the program's user cannot have one in a desktop session: one
    // line under the status, which stays the row's first bold text.
    if (!running) {
        const SessionReach session = ProgramSession();
        if (session != SessionReach::kReachable) {
            page += "<BR>\n";
            page += g_html.Text(session == SessionReach::kNoSession ? Message::kNoSession
                                                                    : Message::kOtherUsersSession);
        }
    }
    page += "</TD>\n<TD>\n";
    AppendSubmit(page, "STOP", Message::kStop);
    page += "</TD>\n</FORM>\n</TR>\n";
    NowPlaying playing;
    if (running && AskNowPlaying(player, g_work.playerClass, playing) == 0)
        AppendNowPlayingRow(page, playing);
    // The queue's buttons only while a player runs that takes them: without one the page keeps
    // its bytes.
    PlayerQueue queue;
    const bool queues = running && AskAdditions(g_work.playerClass, queue) == 0;

    AppendFieldRow(page, "change", Message::kCurrentFolder, "CFOLDER", g_work.currentFolder);

    page += "<TR valign=\"top\">\n<FORM action=\"tunlet.exe?play\" method=\"POST\">\n<TD>\n";
    page += g_html.Text(Message::kFileList);
    // Before the list in the form's order, so that a browser posts it ahead of the selected
    // entries and a selection longer than the form table holds cannot push it out.
    page += "<BR>\n<INPUT type=\"SUBMIT\" name=\"ALL\" value=\"";
    page += g_html.Text(Message::kPlayAll);
    page += "\">";
    if (queues && queue.canAdd)
        AppendQueueButton(page, "add", "ALL", Message::kAddAll);
    page += "</TD>\n<TD>\n<SELECT name=\"FILE";
    AppendOwnName(page, Message::kFileList);
    page += "\" multiple size=12>\n";
    // The listing goes straight into the body, after what the page has so far.
    SpillToBody(page);
    OptionWriter options;
    ListFolder(g_work.currentFolder, patterns, options);
    page += "</SELECT></TD>\n<TD>\n<INPUT type=\"SUBMIT\" name=\"PLAY\" value=\"";
    page += g_html.Text(Message::kPlayOrOpen);
    page += "\">";
    if (queues && queue.canAdd)
        AppendQueueButton(page, "add", "ADD", Message::kAdd);
    if (queues && queue.canPlayNext)
        AppendQueueButton(page, "playnext", "NEXT", Message::kPlayNext);
    page += "</TD>\n</FORM>\n</TR>\n";
    AppendSearchRow(page, IsOwnLanguagePage());

    AppendFieldRow(page, "ext", Message::kPatterns, "EXT", patterns);
    page += "</TABLE>\n";

    page += "<HR>\n<B>";
    page += g_html.Text(Message::kSettings);
    page += "</B><BR>\n<TABLE noborder>\n";
    AppendPlayerRow(page, "cf_path", Message::kPlayerPath, "PATH", g_work.playerPath);
    AppendPlayerRow(page, "cf_class", Message::kPlayerClass, "CLASS", g_work.playerClass);
    AppendPlayerRow(page, "cf_opt", Message::kPlayerOptions, "OPT", g_work.playerOptions);
    page += "</TABLE>\n";
}

}  // namespace

int ShowPage() {
    // A text that cannot grow here is the same shortage as a body that cannot grow; the entry
    // answers both alike.
    g_html.PrintHead((std::string(kProgramName) + " ver." + kVersion).c_str(), 1,
                     (std::string(kIconHeadLines) + kPhoneHeadLines).c_str());
    std::string page;
    AppendPage(page);
    g_html.Write(page);
    PrintPageFoot();
    g_html.Flush();
    return 0;
}
