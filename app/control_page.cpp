#include "app/control_page.h"

#include <cstdlib>
#include <new>
#include <vector>

#include "app/program.h"
#include "html/html_escape.h"
#include "os/dir_enum.h"
#include "os/full_path.h"
#include "os/wildcard.h"
#include "player/player.h"

namespace {

// The values the page passes to the page foot besides the program name and the version.
const char* const kContactName = "tunlet project";
const char* const kContactAddress = "";
const char* const kRightsHolder = "tunlet project";
const char* const kProgramName = "tunlet";
const char* const kVersion = "0.10";

const char* const kFieldTail =
    "\" size=48 maxlength=255></TD>\n<TD>\n"
    "<INPUT type=\"SUBMIT\" name=\"CHANGE\" value=\"変更\"></TD>\n</FORM>\n</TR>\n";

// True for a byte that opens a double-byte character of code page 932.
bool IsLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// True when `path` holds a byte of `separators` standing as a character of its own (a trail
// byte of a double-byte character is not one).
bool HasSeparatorCharacter(const std::string& path, const std::string& separators) {
    for (std::size_t i = 0; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (IsLeadByte(c)) {
            ++i;
        } else if (separators.find(static_cast<char>(c)) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The separator rule of the build, and the bytes that give a pattern a folder part of its own.
struct SeparatorRule {
    std::string& (*append)(std::string&);
    const char* folderPartBytes;
};
#ifdef _WIN32
const SeparatorRule kRule = {AppendSeparatorWindows, "\\/:"};
#else
const SeparatorRule kRule = {AppendSeparatorPosix, "/"};
#endif

// The enumeration path for `pattern` in `folder`, or false when it does not fit the platform.
bool EnumerationPath(const std::string& folder, const std::string& pattern, std::string& path) {
    path = folder;
    kRule.append(path);
    path += pattern;
    return path.size() <= kMaxPathBytes;
}

// One option of the FILE list; the name appears twice (value and caption), escaped once.
void AppendOption(std::string& out, bool isFolder, const std::string& name, std::string& scratch) {
    scratch.clear();
    AppendHtmlEscaped(scratch, name);
    if (isFolder) {
        out += "<OPTION value=\"F:";
        out += scratch;
        out += "\">[";
        out += scratch;
        out += "]</OPTION>\n";
    } else {
        out += "<OPTION value=\"M:";
        out += scratch;
        out += "\">";
        out += scratch;
        out += "</OPTION>\n";
    }
}

// The ";"-separated pieces of `patterns`, empty ones left out, nothing trimmed.
std::vector<std::string> PatternPieces(const std::string& patterns) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= patterns.size()) {
        std::size_t end = patterns.find(';', start);
        if (end == std::string::npos)
            end = patterns.size();
        if (end > start)
            pieces.push_back(patterns.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

[[noreturn]] void OutOfMemory() {
    g_html.PrintError(nullptr, "メモリが足りません。");
    std::exit(1);
}

void AppendPage(std::string& page) {
    const bool running = FindPlayer() != kNoPlayer;
    const char* stored = g_ini.Get(kSection, "extension");
    const std::string patterns = *stored ? stored : kDefaultPatterns;

    page +=
        "<FONT size=5>tunlet</FONT> version 0.10\n<TABLE noborder>\n"
        "<FORM action=\"tunlet.exe?stop\" method=\"POST\">\n<TR>\n<TD colspan=2>\n"
        "mp3プレイヤーは<B>";
    page += running ? "起動中" : "起動していません";
    page +=
        "</B>。</TD>\n<TD>\n<INPUT type=\"SUBMIT\" name=\"STOP\" value=\"停止\"></TD>\n"
        "</FORM>\n</TR>\n";

    page +=
        "<TR>\n<FORM action=\"tunlet.exe?change\" method=\"POST\">\n<TD>\n現在のフォルダ</TD>\n"
        "<TD>\n<INPUT type=\"TEXT\" name=\"CFOLDER\" value=\"";
    AppendHtmlEscaped(page, g_work.currentFolder);
    page += kFieldTail;

    page +=
        "<TR valign=\"top\">\n<FORM action=\"tunlet.exe?play\" method=\"POST\">\n<TD>\n"
        "ファイル一覧</TD>\n<TD>\n<SELECT name=\"FILE\" multiple size=12>\n";
    AppendFolderListing(page, g_work.currentFolder, patterns);
    page +=
        "</SELECT></TD>\n<TD>\n<INPUT type=\"SUBMIT\" name=\"PLAY\" value=\"再生・移動\"></TD>\n"
        "</FORM>\n</TR>\n";

    page +=
        "<TR>\n<FORM action=\"tunlet.exe?ext\" method=\"POST\">\n<TD>\nワイルドカード</TD>\n"
        "<TD>\n<INPUT type=\"TEXT\" name=\"EXT\" value=\"";
    AppendHtmlEscaped(page, patterns);
    page += kFieldTail;
    page += "</TABLE>\n";

    page +=
        "<HR>\n<B>設定の変更</B><BR>\n<TABLE noborder>\n<TR>\n"
        "<FORM action=\"tunlet.exe?cf_path\" method=\"POST\">\n<TD>\nmp3プレイヤーのパス</TD>\n"
        "<TD>\n<INPUT type=\"TEXT\" name=\"PATH\" value=\"";
    AppendHtmlEscaped(page, g_work.playerPath);
    page += kFieldTail;

    page +=
        "<TR>\n<FORM action=\"tunlet.exe?cf_class\" method=\"POST\">\n<TD>\n"
        "mp3プレイヤーのクラス名</TD>\n<TD>\n<INPUT type=\"TEXT\" name=\"CLASS\" value=\"";
    AppendHtmlEscaped(page, g_work.playerClass);
    page += kFieldTail;

    page +=
        "<TR>\n<FORM action=\"tunlet.exe?cf_opt\" method=\"POST\">\n<TD>\n"
        "mp3プレイヤーのオプション</TD>\n<TD>\n<INPUT type=\"TEXT\" name=\"OPT\" value=\"";
    AppendHtmlEscaped(page, g_work.playerOptions);
    page += kFieldTail;
    page += "</TABLE>\n";
}

}  // namespace

std::string& AppendSeparatorWindows(std::string& path) {
    if (path.empty())
        return path;
    // Walk from the start: only then is it known whether the last byte is a trail byte.
    std::size_t last = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        last = i;
        if (IsLeadByte(static_cast<unsigned char>(path[i])))
            ++i;
    }
    const bool single = last == path.size() - 1;
    if (!(single && (path[last] == '\\' || path[last] == ':')))
        path += '\\';
    return path;
}

std::string& AppendSeparatorPosix(std::string& path) {
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

std::string& AppendSeparator(std::string& path) {
    return kRule.append(path);
}

void AppendFolderListing(std::string& out, const std::string& folder, const std::string& patterns) {
    std::string path;
    std::string scratch;
    DirEnum dir;
    DirEntry entry;

    // The folder is read once; its file names serve every piece without a folder part, which
    // matches exactly what an enumeration of that piece in this folder would yield.
    std::vector<std::string> files;
    bool folderRead = false;
    if (EnumerationPath(folder, "*.*", path)) {
        folderRead = true;
        if (dir.Open(path, entry)) {
            do {
                if (!entry.isDirectory) {
                    files.push_back(std::move(entry.name));
                } else if (entry.name != ".") {
                    AppendOption(out, true, entry.name, scratch);
                }
            } while (dir.Next(entry));
            dir.Close();
        }
    }

    for (const std::string& piece : PatternPieces(patterns)) {
        if (!EnumerationPath(folder, piece, path))
            continue;
        if (folderRead && !HasSeparatorCharacter(piece, kRule.folderPartBytes)) {
            for (const std::string& name : files) {
                if (WildcardMatch(piece, name))
                    AppendOption(out, false, name, scratch);
            }
            continue;
        }
        if (!dir.Open(path, entry))
            continue;
        do {
            if (!entry.isDirectory)
                AppendOption(out, false, entry.name, scratch);
        } while (dir.Next(entry));
        dir.Close();
    }
}

int ShowPage() {
    // A std::string that cannot grow is the same shortage as a body that cannot grow, and gets
    // the same answer: the error page alone and exit code 1.
    try {
        g_html.PrintHead("tunlet ver.0.10", 1);
        std::string page;
        AppendPage(page);
        g_html.Write(page);
        g_html.PrintFoot(kContactName, kContactAddress, kProgramName, kVersion, kRightsHolder);
    } catch (const std::bad_alloc&) {
        OutOfMemory();
    }
    g_html.Flush();
    return 0;
}
