#include "app/find_page.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "app/folder_listing.h"
#include "app/library_search.h"
#include "app/page_pieces.h"
#include "app/program.h"
#include "html/html_escape.h"
#include "os/ascii.h"
#include "os/folder_scope.h"
#include "os/full_path.h"
#include "player/player.h"
#include "player/queue.h"

namespace {

// The search page is for a phone as much as for a desk: text of 16 pixels, controls of at
// least 44, long names kept within the width.
const char* const kFindHeadLines =
    "<META name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<STYLE>\n"
    "body { font-size: 16px; overflow-wrap: anywhere; }\n"
    "font { font-size: 16px; }\n"
    "form { display: inline; margin: 0; }\n"
    "input { font-size: 16px; min-height: 44px; box-sizing: border-box; max-width: 100%; }\n"
    "input[type=\"search\"] { width: 20em; }\n"
    "input[type=\"submit\"] { min-width: 44px; padding: 0 14px; margin: 4px 4px 4px 0; }\n"
    "table { border-collapse: collapse; width: 100%; }\n"
    "td { padding: 2px 4px 2px 0; vertical-align: top; }\n"
    "td + td { width: 1%; white-space: nowrap; }\n"
    "small { font-size: 16px; color: #555; }\n"
    "a { display: inline-block; min-height: 44px; line-height: 44px; min-width: 44px; }\n"
    "</STYLE>\n";

const char kSeparator = kSeparatorBytes[0];

// The folder part of a found path: up to and without its last separator, empty at the top.
std::string ParentPart(const std::string& path) {
    const std::size_t start = FileNameStart(path);
    return start == 0 ? std::string() : path.substr(0, start - 1);
}

// The folder `relative` (empty: the searched folder) as the change command takes it.
std::string FolderUnderSearched(const std::string& relative) {
    std::string folder = SearchedFolder();
    if (relative.empty())
        return folder;
    AppendSeparator(folder);
    folder += relative;
    return folder;
}

// A file result's form that posts it to `command` (FOUND and the file's path under the searched
// folder), which checks the result again: "再生" to play, the queue's "追加" / "Add" beside it.
void AppendFoundForm(std::string& page, const char* command, const char* name, Message caption,
                     const FoundEntry& found) {
    page += "<FORM action=\"tunlet.exe?";
    page += command;
    page +=
        "\" method=\"POST\">"
        "<INPUT type=\"hidden\" name=\"FOUND\" value=\"1\">"
        "<INPUT type=\"hidden\" name=\"FILE\" value=\"M:";
    AppendHtmlEscaped(page, found.path);
    page += "\">";
    AppendSubmit(page, name, caption);
    page += "</FORM>";
}

void AppendResult(std::string& page, const FoundEntry& found, bool canAdd) {
    const std::size_t nameStart = FileNameStart(found.path);
    const std::string parent = ParentPart(found.path);
    page += "<TR><TD>";
    page += found.isFolder ? "[" : "";
    AppendHtmlEscaped(page, found.path.c_str() + nameStart);
    page += found.isFolder ? "]" : "";
    if (!parent.empty()) {
        page += "<BR><SMALL>";
        AppendHtmlEscaped(page, parent);
        page += kSeparator;
        page += "</SMALL>";
    }
    page += "</TD><TD>";
    if (!found.isFolder) {
        AppendFoundForm(page, "play", "PLAY", Message::kSearchPlay, found);
        if (canAdd)
            AppendFoundForm(page, "add", "ADD", Message::kAdd, found);
    }
    page +=
        "<FORM action=\"tunlet.exe?change\" method=\"POST\">"
        "<INPUT type=\"hidden\" name=\"CFOLDER\" value=\"";
    AppendHtmlEscaped(page, FolderUnderSearched(found.isFolder ? found.path : parent));
    page += "\">";
    AppendSubmit(page, "CHANGE", Message::kSearchFolder);
    page += "</FORM></TD></TR>\n";
}

void AppendSentence(std::string& page, Message sentence) {
    page += "<P>";
    page += g_html.Text(sentence);
    page += "</P>\n";
}

void AppendOutcome(std::string& page, const SearchOutcome& outcome) {
    page += "<P role=\"status\">";
    if (outcome.found.empty()) {
        page += g_html.Text(Message::kSearchNothing);
    } else {
        page += std::to_string(outcome.found.size());
        page += g_html.Text(Message::kSearchFoundCount);
    }
    page += "</P>\n";
    if (outcome.moreResults)
        AppendSentence(page, Message::kSearchMoreResults);
    if (outcome.entriesMet)
        AppendSentence(page, Message::kSearchEntriesMet);
    if (outcome.timeMet)
        AppendSentence(page, Message::kSearchTimeMet);
    if (outcome.depthMet)
        AppendSentence(page, Message::kSearchDepthMet);
    if (outcome.unreadable != 0) {
        page += "<P>";
        page += g_html.Text(Message::kSearchUnreadable);
        page += std::to_string(outcome.unreadable);
        page += "</P>\n";
    }
    if (outcome.found.empty())
        return;
    // "追加" only while a player runs that takes additions, as on the control page.
    PlayerQueue queue;
    const bool canAdd = FindPlayer(g_work.playerClass) != kNoPlayer &&
                        AskAdditions(g_work.playerClass, queue) == 0 && queue.canAdd;
    page += "<TABLE>\n";
    for (const FoundEntry& found : outcome.found) AppendResult(page, found, canAdd);
    page += "</TABLE>\n";
}

// The value of the query's (first) field Q, decoded as a form's value is ("+" a blank, "%XX" a
// byte, a malformed escape kept as it is), a NUL byte kept as the character it is rather than
// cutting the text short. Empty without one, or for a query longer than kMaxSearchQueryBytes.
std::string SearchText(const char* query) {
    if (!query || std::strlen(query) > kMaxSearchQueryBytes)
        return std::string();
    const std::string_view fields(query);
    for (std::size_t start = 0; start <= fields.size();) {
        std::size_t end = fields.find('&', start);
        if (end == std::string_view::npos)
            end = fields.size();
        const std::string_view field = fields.substr(start, end - start);
        if (field.substr(0, 2) == "Q=") {
            std::string value(field.substr(2));
            for (char& c : value) {
                if (c == '+')
                    c = ' ';
            }
            return DecodePercentEscapes(value);
        }
        start = end + 1;
    }
    return std::string();
}

}  // namespace

bool IsSearchQuery(const char* query) {
    if (!query || std::strncmp(query, "find", 4) != 0)
        return false;
    return query[4] == '\0' || query[4] == '=' || query[4] == '&';
}

void AppendSearchRow(std::string& page, bool named) {
    page += "<TR>\n<FORM action=\"tunlet.exe\" method=\"GET\">\n<TD>\n";
    page += g_html.Text(Message::kSearch);
    page +=
        "</TD>\n<TD>\n<INPUT type=\"hidden\" name=\"find\" value=\"\">"
        "<INPUT type=\"TEXT\" name=\"Q";
    if (named) {
        page += "\" aria-label=\"";
        page += g_html.Text(Message::kSearch);
    }
    page +=
        "\" value=\"\" size=48 maxlength=255></TD>\n<TD>\n"
        "<INPUT type=\"SUBMIT\" value=\"";
    page += g_html.Text(Message::kSearch);
    page += "\"></TD>\n</FORM>\n</TR>\n";
}

void AppendSearchForm(std::string& page, const std::string& value) {
    page +=
        "<FORM action=\"tunlet.exe\" method=\"GET\" role=\"search\">"
        "<INPUT type=\"hidden\" name=\"find\" value=\"\">"
        "<INPUT type=\"search\" name=\"Q\" value=\"";
    AppendHtmlEscaped(page, value);
    page += "\" aria-label=\"";
    page += g_html.Text(Message::kSearch);
    page += "\"><INPUT type=\"SUBMIT\" value=\"";
    page += g_html.Text(Message::kSearch);
    page += "\"></FORM>\n";
}

int ShowFindPage() {
    const std::string text = SearchText(std::getenv("QUERY_STRING"));
    const std::vector<std::string> words = SearchWords(text);

    g_html.PrintHead(g_html.Text(Message::kSearchTitle), 1, kFindHeadLines, true);
    std::string page = "<HEADER>\n<H1>";
    page += g_html.Text(Message::kSearch);
    page += "</H1>\n";
    AppendSearchForm(page, text);
    page += "</HEADER>\n<MAIN>\n";
    if (!words.empty()) {
        FolderScope scope;
        if (!OpenSearchScope(scope)) {
            AppendSentence(page, Message::kSearchUnusable);
        } else {
            AppendOutcome(page, SearchLibrary(SearchedFolder(), ListedPatterns(), words, scope));
        }
    }
    page += "</MAIN>\n<NAV><A href=\"tunlet.exe\">";
    page += g_html.Text(Message::kSearchBack);
    page += "</A> <A href=\"tunlet.exe?remote\">";
    page += g_html.Text(Message::kRemoteLink);
    page += "</A></NAV>\n";
    g_html.Write(page);
    PrintPageFoot();
    g_html.Flush();
    return 0;
}
