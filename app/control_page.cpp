#include "app/control_page.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "app/program.h"
#include "html/html_escape.h"
#include "os/cp932.h"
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

// The separator rule of the build, and the bytes that may give a pattern a folder part of its
// own. The test for them is on bytes: a trail byte 0x5C taken for a backslash only costs a
// pattern its own enumeration, never a different result.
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

// The options of the FILE list as they are found: appended to a text that is handed on in
// large pieces (`spill`), or, without a text, written to the body one option at a time, so
// that a long listing is never held twice (in a text of its own and in the body).
class OptionList {
public:
    OptionList(std::string* out, ListingSpill spill) : m_out(out), m_spill(spill) {}

    // One option; the name appears twice (value and caption), escaped once.
    void Add(bool isFolder, const char* name) {
        m_name.clear();
        AppendHtmlEscaped(m_name, name);
        std::string& line = m_out ? *m_out : m_line;
        if (!m_out)
            line.clear();
        line += isFolder ? "<OPTION value=\"F:" : "<OPTION value=\"M:";
        line += m_name;
        line += isFolder ? "\">[" : "\">";
        line += m_name;
        line += isFolder ? "]</OPTION>\n" : "</OPTION>\n";
        if (!m_out)
            g_html.Write(line);
        else if (m_spill && m_out->size() >= kListingSpillBytes)
            m_spill(*m_out);
    }

private:
    std::string* m_out;
    ListingSpill m_spill;
    std::string m_name;
    std::string m_line;
};

// Writes the page text built so far into the body and empties the text, keeping its block.
void SpillToBody(std::string& text) {
    g_html.Write(text);
    text.clear();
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

// The listing of AppendFolderListing, into `options`.
void ListFolder(OptionList& options, const std::string& folder, const std::string& patterns) {
    const std::vector<std::string> pieces = PatternPieces(patterns);
    // The pieces without a folder part are answered from one read of the folder; for the
    // first 64 of them each kept file carries a bit that tells whether it matches, so a file
    // is matched once per piece and only the files that some piece lists are kept.
    const std::size_t kNoBit = static_cast<std::size_t>(-1);
    const std::size_t kMaskBits = 64;
    std::vector<std::size_t> bitOf(pieces.size(), kNoBit);
    std::vector<std::size_t> masked;
    bool keepAll = false;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].find_first_of(kRule.folderPartBytes) != std::string::npos)
            continue;
        if (masked.size() < kMaskBits) {
            bitOf[i] = masked.size();
            masked.push_back(i);
        } else {
            keepAll = true;
        }
    }

    // Each kept file is its match bits (one byte per 8 pieces, lowest piece in the lowest
    // bit of the first byte) followed by its NUL-terminated name, all in one text.
    const std::size_t maskBytes = (masked.size() + 7) / 8;
    std::string kept;
    std::string path;
    DirEnum dir;
    DirEntry entry;
    bool folderRead = false;
    if (EnumerationPath(folder, "*.*", path)) {
        folderRead = true;
        if (dir.Open(path, entry)) {
            do {
                if (!entry.isDirectory) {
                    std::uint64_t matches = 0;
                    for (std::size_t bit = 0; bit < masked.size(); ++bit) {
                        if (WildcardMatch(pieces[masked[bit]], entry.name))
                            matches |= std::uint64_t{1} << bit;
                    }
                    if (matches != 0 || keepAll) {
                        for (std::size_t b = 0; b < maskBytes; ++b)
                            kept += static_cast<char>((matches >> (8 * b)) & 0xFF);
                        kept.append(entry.name.c_str(), entry.name.size() + 1);
                    }
                } else if (entry.name != ".") {
                    options.Add(true, entry.name.c_str());
                }
            } while (dir.Next(entry));
            dir.Close();
        }
    }

    std::string name;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string& piece = pieces[i];
        if (!EnumerationPath(folder, piece, path))
            continue;
        if (folderRead && piece.find_first_of(kRule.folderPartBytes) == std::string::npos) {
            const std::size_t bit = bitOf[i];
            for (std::size_t at = 0; at < kept.size();) {
                const unsigned char* mask = reinterpret_cast<const unsigned char*>(&kept[at]);
                const char* text = kept.c_str() + at + maskBytes;
                const std::size_t length = std::strlen(text);
                at += maskBytes + length + 1;
                bool match = bit != kNoBit ? ((mask[bit / 8] >> (bit % 8)) & 1) != 0
                                           : WildcardMatch(piece, name.assign(text, length));
                if (match)
                    options.Add(false, text);
            }
            continue;
        }
        if (!dir.Open(path, entry))
            continue;
        do {
            if (!entry.isDirectory)
                options.Add(false, entry.name.c_str());
        } while (dir.Next(entry));
        dir.Close();
    }
}

void AppendPage(std::string& page) {
    const bool running = FindPlayer() != kNoPlayer;
    const char* stored = g_ini.Get(kSection, "extension");
    const std::string patterns = *stored ? stored : kDefaultPatterns;

    page += "<FONT size=5>";
    page += kProgramName;
    page += "</FONT> version ";
    page += kVersion;
    page +=
        "\n<TABLE noborder>\n"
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
    // The listing goes straight into the body, after what the page has so far.
    SpillToBody(page);
    OptionList options(nullptr, nullptr);
    ListFolder(options, g_work.currentFolder, patterns);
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
        if (IsCp932LeadByte(static_cast<unsigned char>(path[i])))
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

void AppendFolderListing(std::string& out, const std::string& folder, const std::string& patterns,
                         ListingSpill spill) {
    OptionList options(&out, spill);
    ListFolder(options, folder, patterns);
}

int ShowPage() {
    // A text that cannot grow here is the same shortage as a body that cannot grow; the entry
    // answers both alike.
    g_html.PrintHead((std::string(kProgramName) + " ver." + kVersion).c_str(), 1);
    std::string page;
    AppendPage(page);
    g_html.Write(page);
    g_html.PrintFoot(kContactName, kContactAddress, kProgramName, kVersion, kRightsHolder);
    g_html.Flush();
    return 0;
}
