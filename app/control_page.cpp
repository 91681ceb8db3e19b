#include "app/control_page.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "app/program.h"
#include "html/html_escape.h"
#include "os/cp932.h"
#include "os/dir_enum.h"
#include "os/full_path.h"
#include "os/wildcard.h"
#include "player/player.h"
#include "player/transport.h"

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

// The folder part of a pattern piece: everything up to its last separator (on Windows also a
// drive's colon), walked by characters so that a trail byte 0x5C is not taken for one; empty
// for a piece without one.
std::string_view FolderPart(const std::string& piece) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < piece.size(); ++i) {
#ifdef _WIN32
        if (IsCp932LeadByte(static_cast<unsigned char>(piece[i]))) {
            ++i;
            continue;
        }
#endif
        if (std::strchr(kRule.folderPartBytes, piece[i]))
            end = i + 1;
    }
    return std::string_view(piece.data(), end);
}

// The options of the FILE list as they are found: appended to a text that is handed on in
// large pieces (`spill`), or, without a text, written to the body one option at a time, so
// that a long listing is never held twice (in a text of its own and in the body).
class OptionList : public ListingSink {
public:
    OptionList(std::string* out, ListingSpill spill) : m_out(out), m_spill(spill) {}

    // One option; the name appears twice (value and caption), escaped once. The page lists
    // the bare name, whatever folder part its piece has.
    void Add(bool isFolder, std::string_view, const char* name) override {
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

// The listing of AppendFolderListing. The pieces without a folder part are answered from one
// read of the folder: for the first eight of them each file carries a bit that tells whether
// it matches, so a file is matched once per piece as it is read, and only the files that some
// piece lists are kept. Read takes the folder in (on POSIX the whole folder at once, which
// also counts the room the kept files need); Write lists it.
//
// Under a rootFolder (app/program.h) this is where the listing is confined, for every user of
// it (the page and the whole-folder play): a folder outside the root lists nothing, ".." is
// left out where it leads outside (at the root), so is an entry that is a link leading
// outside, and a piece whose folder part leads outside lists nothing. Only ".." and links
// cost a look; the root was resolved once.
class FolderListing {
public:
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;
    FolderListing(const std::string& folder, const std::string& patterns)
        : m_folder(folder), m_pieces(PatternPieces(patterns)), m_bitOf(m_pieces.size(), kNoBit) {
        for (std::size_t i = 0; i < m_pieces.size(); ++i) {
            if (m_pieces[i].find_first_of(kRule.folderPartBytes) != std::string::npos)
                continue;
            if (m_masked.size() < kMaskBits) {
                m_bitOf[i] = m_masked.size();
                m_masked.push_back(WildcardPattern(m_pieces[i]));
            } else {
                m_keepAll = true;
            }
        }
    }

    // Reads the folder once, keeping its sub-folders ("." never) and the files some piece lists.
    void Read() {
        if (m_confined && !MayReach(m_folder)) {
            m_outside = true;
            return;
        }
        std::string path;
        if (!EnumerationPath(m_folder, "*.*", path))
            return;
        m_folderRead = true;
        m_opened = m_dir.Open(path, m_entry, &m_filter);
    }

    // Writes the options into `options`: the sub-folders, then each piece's files.
    void Write(ListingSink& options) {
        if (m_outside)
            return;
        // Each kept file is its match bits followed by its NUL-terminated name, all in one
        // text, so that the enumeration can go before the files are listed piece by piece.
        std::string kept;
        if (m_opened) {
            kept.reserve(m_keptBytes);
            do {
                if (m_confined && !MayReachEntry(m_folder, std::string_view(), m_entry)) {
                    // outside the root: not listed
                } else if (m_entry.isDirectory) {
                    options.Add(true, std::string_view(), m_entry.name.c_str());
                } else {
                    kept += static_cast<char>(m_entry.tag);
                    kept.append(m_entry.name.c_str(), m_entry.name.size() + 1);
                }
            } while (m_dir.Next(m_entry));
            m_dir.Close();
        }

        std::string path;
        for (std::size_t i = 0; i < m_pieces.size(); ++i) {
            const std::string& piece = m_pieces[i];
            if (!EnumerationPath(m_folder, piece, path))
                continue;
            if (m_folderRead && piece.find_first_of(kRule.folderPartBytes) == std::string::npos) {
                const std::size_t bit = m_bitOf[i];
                for (std::size_t at = 0; at < kept.size();) {
                    const unsigned char mask = static_cast<unsigned char>(kept[at]);
                    const char* text = kept.c_str() + at + 1;
                    const std::size_t length = std::strlen(text);
                    at += length + 2;
                    bool match = bit != kNoBit
                                     ? ((mask >> bit) & 1) != 0
                                     : WildcardMatch(piece, std::string_view(text, length));
                    if (match)
                        options.Add(false, std::string_view(), text);
                }
                continue;
            }
            const std::string_view folderPart = FolderPart(piece);
            // The folder part is judged, and the whole path too, for a pattern that names a
            // link; a pattern with wildcards names nothing and is taken off by the judgement.
            if (m_confined && (!MayReach(FolderPartPath(folderPart)) || !MayReach(path)))
                continue;
            DirEntry entry;
            if (!m_dir.Open(path, entry))
                continue;
            do {
                if (!entry.isDirectory &&
                    (!m_confined || MayReachEntry(m_folder, folderPart, entry)))
                    options.Add(false, folderPart, entry.name.c_str());
            } while (m_dir.Next(entry));
            m_dir.Close();
        }
    }

private:
    static constexpr std::size_t kNoBit = static_cast<std::size_t>(-1);
    static constexpr std::size_t kMaskBits = 8;  // the bits of DirEntry::tag

    // The folder that a piece's folder part names in the listed folder.
    std::string FolderPartPath(std::string_view folderPart) const {
        std::string path = m_folder;
        kRule.append(path);
        path.append(folderPart.data(), folderPart.size());
        return path;
    }

    // Whether an entry found in `folder` through `folderPart` lies inside the root, asked only
    // of ".." and of links: any other name in a folder inside the root is inside it.
    static bool MayReachEntry(const std::string& folder, std::string_view folderPart,
                              const DirEntry& entry) {
        if (!entry.isLink && entry.name != "..")
            return true;
        std::string path = folder;
        kRule.append(path);
        path.append(folderPart.data(), folderPart.size());
        path += entry.name;
        return MayReach(path);
    }

    static bool Keep(void* context, const char* name, std::size_t length, bool isDirectory,
                     std::uint8_t& tag) {
        FolderListing& self = *static_cast<FolderListing*>(context);
        if (isDirectory)
            return !(length == 1 && name[0] == '.');
        unsigned matches = 0;
        for (std::size_t bit = 0; bit < self.m_masked.size(); ++bit) {
            if (self.m_masked[bit].Matches(std::string_view(name, length)))
                matches |= 1u << bit;
        }
        tag = static_cast<std::uint8_t>(matches);
        if (matches == 0 && !self.m_keepAll)
            return false;
        self.m_keptBytes += length + 2;
        return true;
    }

    const std::string& m_folder;
    const std::vector<std::string> m_pieces;
    std::vector<std::size_t> m_bitOf;       // the piece's bit in the tag, or kNoBit
    std::vector<WildcardPattern> m_masked;  // the pieces that have a bit, by bit
    bool m_keepAll = false;  // pieces without a bit: every file is kept and matched later
    const bool m_confined = IsConfined();
    bool m_outside = false;  // confined, and the folder lies outside the root
    bool m_folderRead = false;
    bool m_opened = false;
    // Asked as the entries come: all in Read on POSIX, during Write's walk on Windows.
    const DirFilter m_filter = {Keep, this};
    DirEnum m_dir;
    DirEntry m_entry;
    std::size_t m_keptBytes = 0;  // the text of the kept files: a tag, the name, a NUL each
};

// Appends a time as m:ss (minutes as many as there are).
void AppendMinutesSeconds(std::string& page, long long milliseconds) {
    const long long seconds = milliseconds / 1000;
    page += std::to_string(seconds / 60);
    page += ':';
    page += static_cast<char>('0' + seconds % 60 / 10);
    page += static_cast<char>('0' + seconds % 10);
}

}  // namespace

void AppendNowPlayingText(std::string& page, const NowPlaying& playing) {
    const char* state = playing.state == NowPlaying::State::kPlaying   ? "再生中"
                        : playing.state == NowPlaying::State::kPaused  ? "一時停止中"
                        : playing.state == NowPlaying::State::kStopped ? "停止中"
                                                                       : nullptr;
    const char* gap = "";
    if (state) {
        page += "<B>";
        page += state;
        page += "</B>";
        gap = " ";
    }
    if (!playing.artists.empty() || !playing.title.empty()) {
        page += gap;
        AppendHtmlEscaped(page, playing.artists);
        if (!playing.artists.empty() && !playing.title.empty())
            page += " - ";
        AppendHtmlEscaped(page, playing.title);
        gap = " ";
    }
    if (playing.positionMilliseconds >= 0 || playing.lengthMilliseconds >= 0) {
        page += gap;
        if (playing.positionMilliseconds >= 0)
            AppendMinutesSeconds(page, playing.positionMilliseconds);
        if (playing.lengthMilliseconds >= 0) {
            page += playing.positionMilliseconds >= 0 ? " / " : "/ ";
            AppendMinutesSeconds(page, playing.lengthMilliseconds);
        }
        gap = " ";
    }
    if (playing.volumePercent >= 0) {
        page += gap;
        page += "音量 ";
        page += std::to_string(playing.volumePercent);
        page += "%";
    }
}

namespace {

// The row of what plays, the five transport buttons, each a form of its own as the stop
// button is, and the link to the remote screen.
void AppendNowPlayingRow(std::string& page, const NowPlaying& playing) {
    page += "<TR>\n<TD colspan=3>\n";
    AppendNowPlayingText(page, playing);
    page += "<BR>\n";
    static const char* const kButtons[][3] = {
        {"prev", "PREV", "前へ"},     {"pause", "PAUSE", "一時停止・再生"},
        {"next", "NEXT", "次へ"},     {"voldown", "VOLDOWN", "音量－"},
        {"volup", "VOLUP", "音量＋"},
    };
    for (const auto& button : kButtons) {
        page += "<FORM action=\"tunlet.exe?";
        page += button[0];
        page += "\" method=\"POST\" style=\"display:inline\">\n<INPUT type=\"SUBMIT\" name=\"";
        page += button[1];
        page += "\" value=\"";
        page += button[2];
        page += "\"></FORM>\n";
    }
    page += "<A href=\"tunlet.exe?remote\">リモコン</A>\n</TD>\n</TR>\n";
}

// One row of the player's settings: its caption, then its field and button, or under
// fixedPlayer only its value as text, since no command may change it.
void AppendPlayerRow(std::string& page, const char* command, const char* caption, const char* field,
                     const std::string& value) {
    page += "<TR>\n";
    if (g_work.fixedPlayer) {
        page += "<TD>\n";
        page += caption;
        page += "</TD>\n<TD>\n";
        AppendHtmlEscaped(page, value);
        page += "</TD>\n</TR>\n";
        return;
    }
    page += "<FORM action=\"tunlet.exe?";
    page += command;
    page += "\" method=\"POST\">\n<TD>\n";
    page += caption;
    page += "</TD>\n<TD>\n<INPUT type=\"TEXT\" name=\"";
    page += field;
    page += "\" value=\"";
    AppendHtmlEscaped(page, value);
    page += kFieldTail;
}

void AppendPage(std::string& page) {
    const std::string patterns = ListedPatterns();
    const PlayerHandle player = FindPlayer(g_work.playerClass);
    const bool running = player != kNoPlayer;

    page += "<FONT size=5>";
    page += kProgramName;
    page += "</FONT> version ";
    page += kVersion;
    // A protective key that cannot be read keeps its protection on; the page says why.
    if (g_work.rootUnreadable)
        page +=
            "\n<P><B>tunlet.ini の rootFolder "
            "の行が読めないため、フォルダの一覧・移動と再生はできません。</B></P>";
    if (g_work.fixedPlayerUnreadable)
        page +=
            "\n<P><B>tunlet.ini の fixedPlayer "
            "の行が読めないため、プレイヤーの設定はここでは変更できません。</B></P>";
    page +=
        "\n<TABLE noborder>\n"
        "<FORM action=\"tunlet.exe?stop\" method=\"POST\">\n<TR>\n<TD colspan=2>\n"
        "mp3プレイヤーは<B>";
    page += running ? "起動中" : "起動していません";
    page +=
        "</B>。</TD>\n<TD>\n<INPUT type=\"SUBMIT\" name=\"STOP\" value=\"停止\"></TD>\n"
        "</FORM>\n</TR>\n";
    NowPlaying playing;
    if (running && AskNowPlaying(player, g_work.playerClass, playing) == 0)
        AppendNowPlayingRow(page, playing);

    page +=
        "<TR>\n<FORM action=\"tunlet.exe?change\" method=\"POST\">\n<TD>\n現在のフォルダ</TD>\n"
        "<TD>\n<INPUT type=\"TEXT\" name=\"CFOLDER\" value=\"";
    AppendHtmlEscaped(page, g_work.currentFolder);
    page += kFieldTail;

    page +=
        "<TR valign=\"top\">\n<FORM action=\"tunlet.exe?play\" method=\"POST\">\n<TD>\n"
        "ファイル一覧";
    // Before the list in the form's order, so that a browser posts it ahead of the selected
    // entries and a selection longer than the form table holds cannot push it out.
    page += "<BR>\n<INPUT type=\"SUBMIT\" name=\"ALL\" value=\"全曲再生\">";
    page += "</TD>\n<TD>\n<SELECT name=\"FILE\" multiple size=12>\n";
    // The listing goes straight into the body, after what the page has so far.
    SpillToBody(page);
    OptionList options(nullptr, nullptr);
    ListCurrentFolder(options);
    page +=
        "</SELECT></TD>\n<TD>\n<INPUT type=\"SUBMIT\" name=\"PLAY\" value=\"再生・移動\"></TD>\n"
        "</FORM>\n</TR>\n";

    page +=
        "<TR>\n<FORM action=\"tunlet.exe?ext\" method=\"POST\">\n<TD>\nワイルドカード</TD>\n"
        "<TD>\n<INPUT type=\"TEXT\" name=\"EXT\" value=\"";
    AppendHtmlEscaped(page, patterns);
    page += kFieldTail;
    page += "</TABLE>\n";

    page += "<HR>\n<B>設定の変更</B><BR>\n<TABLE noborder>\n";
    AppendPlayerRow(page, "cf_path", "mp3プレイヤーのパス", "PATH", g_work.playerPath);
    AppendPlayerRow(page, "cf_class", "mp3プレイヤーのクラス名", "CLASS", g_work.playerClass);
    AppendPlayerRow(page, "cf_opt", "mp3プレイヤーのオプション", "OPT", g_work.playerOptions);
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
    ListFolder(folder, patterns, options);
}

void ListFolder(const std::string& folder, const std::string& patterns, ListingSink& sink) {
    FolderListing listing(folder, patterns);
    listing.Read();
    listing.Write(sink);
}

std::string ListedPatterns() {
    const char* stored = g_ini.Get(kSection, "extension");
    return *stored ? stored : kDefaultPatterns;
}

void ListCurrentFolder(ListingSink& sink) {
    ListFolder(g_work.currentFolder, ListedPatterns(), sink);
}

int ShowPage() {
    // A text that cannot grow here is the same shortage as a body that cannot grow; the entry
    // answers both alike.
    g_html.PrintHead((std::string(kProgramName) + " ver." + kVersion).c_str(), 1, kPhoneHeadLines);
    std::string page;
    AppendPage(page);
    g_html.Write(page);
    PrintPageFoot();
    g_html.Flush();
    return 0;
}

void PrintPageFoot() {
    g_html.PrintFoot(kContactName, kContactAddress, kProgramName, kVersion, kRightsHolder);
}
