#include "ini/ini_file.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "os/ascii.h"
#include "os/codepage.h"
#include "os/file_replace.h"

namespace {

const char kEmptyText[] = "";

// Reads a binary file as a text stream: CR LF arrives as LF, and lines come in pieces of at
// most CIniFile::kPieceBytes bytes, each ending after its line feed when one comes in time.
class PieceReader {
public:
    // `crEnds`: a CR alone ends a line as LF does (a file written with CR line ends).
    PieceReader(std::FILE* file, bool crEnds) : m_file(file), m_crEnds(crEnds) {}

    // The next piece, cut at its first NUL as a C text would be. False at end of file.
    bool Next(std::string& piece) {
        piece.clear();
        bool any = false;
        while (piece.size() < static_cast<std::size_t>(CIniFile::kPieceBytes)) {
            int c = Get();
            if (c == EOF)
                break;
            any = true;
            if (c == '\r') {
                int next = Get();
                if (next == '\n' || m_crEnds) {
                    if (next != '\n' && next != EOF)
                        Unget(next);
                    c = '\n';
                } else if (next != EOF) {
                    Unget(next);
                }
            }
            piece += static_cast<char>(c);
            if (c == '\n')
                break;
        }
        std::size_t nul = piece.find('\0');
        if (nul != std::string::npos)
            piece.resize(nul);
        return any;
    }

private:
    int Get() {
        if (m_pending != EOF) {
            int c = m_pending;
            m_pending = EOF;
            return c;
        }
        if (m_pos == m_end) {
            m_end = std::fread(m_buffer, 1, sizeof m_buffer, m_file);
            m_pos = 0;
            if (m_end == 0)
                return EOF;
        }
        return static_cast<unsigned char>(m_buffer[m_pos++]);
    }
    void Unget(int c) { m_pending = c; }

    std::FILE* m_file;
    bool m_crEnds;
    char m_buffer[16384];
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
    int m_pending = EOF;
};

const char kUtf8Mark[] = "\xEF\xBB\xBF";

// What one pass over the whole file tells before it is read: how it begins, whether it has a
// LF and whether it has a NUL. The file is left at its start.
struct FileLook {
    bool utf8Mark = false;
    bool utf16Mark = false;
    bool anyLf = false;
    bool anyNul = false;
};

FileLook LookAt(std::FILE* file) {
    FileLook look;
    char buffer[16384];
    bool first = true;
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
        if (n == 0)
            break;
        if (first) {
            look.utf8Mark = n >= 3 && std::memcmp(buffer, kUtf8Mark, 3) == 0;
            look.utf16Mark = n >= 2 && ((buffer[0] == '\xFF' && buffer[1] == '\xFE') ||
                                        (buffer[0] == '\xFE' && buffer[1] == '\xFF'));
            first = false;
        }
        look.anyLf = look.anyLf || std::memchr(buffer, '\n', n) != nullptr;
        look.anyNul = look.anyNul || std::memchr(buffer, '\0', n) != nullptr;
    }
    std::rewind(file);
    return look;
}

// Whether `text` reads back from a UTF-8 file as the same bytes.
bool ComesBackFromUtf8(const char* text) {
    const std::string bytes(text);
    return IsCp932Text(bytes) && TextFromUtf8(Utf8FromText(bytes)) == bytes;
}

bool HasLineEnd(const char* text) {
    return std::strpbrk(text, "\r\n") != nullptr;
}

// Appends `text` with each "\n" in it written as CR LF, as every line end of the file is: a
// section read from a line without "]" ends in its line feed, and must read back so.
void AppendText(std::string& out, const std::string& text) {
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
}

}  // namespace

int CIniFile::CompareNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const unsigned char x = FoldAscii(static_cast<unsigned char>(*a));
        const unsigned char y = FoldAscii(static_cast<unsigned char>(*b));
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

int CIniFile::Load(const char* path) {
    ReplacedFile file(OpenReplacedFile(path));
    if (!file)
        return 1;
    m_entries.clear();
    m_badLine = 0;
    const FileLook look = LookAt(file.get());
    m_form = look.utf16Mark || look.anyNul ? Form::kUnreadable
             : look.utf8Mark               ? Form::kUtf8
                                           : Form::kShiftJis;
    if (look.utf16Mark)
        return 0;
    const bool utf8 = m_form == Form::kUtf8;
    // A UTF-8 file's texts become the table's code page 932 text.
    const auto text = [utf8](std::string bytes) { return utf8 ? TextFromUtf8(bytes) : bytes; };
    std::string section;
    std::string piece;
    PieceReader reader(file.get(), !look.anyLf);
    int line = 1;
    bool first = true;
    while (Count() < kMaxEntries && reader.Next(piece)) {
        if (first && utf8)
            piece.erase(0, 3);
        first = false;
        if (m_badLine == 0 && !(utf8 ? IsUtf8Text(piece) : IsCp932Text(piece)))
            m_badLine = line;
        if (!piece.empty() && piece.back() == '\n')
            ++line;
        if (piece.empty() || piece[0] == ';')
            continue;
        if (piece[0] == '[') {
            section = text(piece.substr(1));
            std::size_t close = section.find(']');
            if (close != std::string::npos)
                section.resize(close);
            continue;
        }
        std::size_t lf = piece.find('\n');
        if (lf != std::string::npos)
            piece.resize(lf);
        std::size_t eq = piece.find('=');
        if (eq == std::string::npos)
            continue;
        Append(section, text(piece.substr(0, eq)), text(piece.substr(eq + 1)));
    }
    return 0;
}

void CIniFile::Append(std::string section, std::string key, std::string value) {
    if (m_entries.capacity() < static_cast<std::size_t>(kMaxEntries))
        m_entries.reserve(kMaxEntries);
    m_entries.push_back(Entry{std::move(section), std::move(key), std::move(value)});
}

int CIniFile::Find(const char* section, const char* key) const {
    for (int i = 0; i < Count(); ++i) {
        if (CompareNoCase(m_entries[i].key.c_str(), key) == 0 &&
            CompareNoCase(m_entries[i].section.c_str(), section) == 0) {
            return i;
        }
    }
    return -1;
}

const char* CIniFile::Get(const char* section, const char* key) const {
    int i = Find(section, key);
    return i < 0 ? kEmptyText : m_entries[i].value.c_str();
}

int CIniFile::Set(const char* section, const char* key, const char* value) {
    if (HasLineEnd(section) || HasLineEnd(key) || HasLineEnd(value))
        return kUnrepresentable;
    // A UTF-8 file carries characters: bytes that are none, or a second code page spelling of
    // a character (which reads back in the first), would not come back as they are.
    if (m_form == Form::kUtf8 &&
        !(ComesBackFromUtf8(section) && ComesBackFromUtf8(key) && ComesBackFromUtf8(value)))
        return kUnrepresentable;
    int i = Find(section, key);
    // Each line as Save writes it must come back from one read piece. Its line end may fall
    // into the next piece: a piece that holds only a line feed is an empty line, skipped. An
    // existing entry keeps its stored section and key, so its own texts count.
    // Lengths count the bytes of the file's own form: a UTF-8 file holds other bytes.
    const bool utf8 = m_form == Form::kUtf8;
    const auto bytes = [utf8](const char* text) {
        return utf8 ? Utf8FromText(text).size() : std::strlen(text);
    };
    const std::size_t sectionLength = bytes(i < 0 ? section : m_entries[i].section.c_str());
    const char* storedKey = i < 0 ? key : m_entries[i].key.c_str();
    // The first line of a UTF-8 file also holds the mark: any section line may come first.
    const std::size_t sectionLineLength = 1 + sectionLength + 1 + (utf8 ? 3 : 0);
    const std::size_t keyLineLength = bytes(storedKey) + 1 + bytes(value);
    if (sectionLineLength > static_cast<std::size_t>(kPieceBytes) ||
        keyLineLength > static_cast<std::size_t>(kPieceBytes)) {
        return kUnrepresentable;
    }
    if (i >= 0) {
        m_entries[i].value = value;
        return kStored;
    }
    // A key line that starts like a comment or a section line would not read back as a key.
    if (std::strchr(key, '=') || key[0] == ';' || key[0] == '[' || std::strchr(section, ']')) {
        return kUnrepresentable;
    }
    if (Count() + 1 >= kMaxEntries)
        return kTableFull;
    Append(section, key, value);
    return kStored;
}

std::string CIniFile::Serialize() const {
    if (m_form != Form::kUtf8)
        return SerializedText();
    const std::string utf8 = Utf8FromText(SerializedText());
    std::string out = kUtf8Mark;
    // The mark is read in the first line's piece. A first section line that cannot share that
    // piece with it (one read from a later line) would be cut short and its tail read as a line
    // of its own; after an empty line it gets a piece of its own, as it had when it was read.
    const std::size_t lf = utf8.find('\n');
    if (lf != std::string::npos) {
        const std::size_t lineBytes = lf + 1 - (lf > 0 && utf8[lf - 1] == '\r' ? 1 : 0);
        if (std::strlen(kUtf8Mark) + lineBytes > static_cast<std::size_t>(kPieceBytes))
            out += "\r\n";
    }
    out += utf8;
    return out;
}

std::string CIniFile::SerializedText() const {
    std::string out;
    bool written[kMaxEntries] = {};
    for (int i = 0; i < Count(); ++i) {
        if (written[i])
            continue;
        const std::string& section = m_entries[i].section;
        out += '[';
        AppendText(out, section);
        out += "]\r\n";
        for (int j = i; j < Count(); ++j) {
            const Entry& e = m_entries[j];
            if (!written[j] && CompareNoCase(e.section.c_str(), section.c_str()) == 0) {
                AppendText(out, e.key);
                out += '=';
                AppendText(out, e.value);
                out += "\r\n";
                written[j] = true;
            }
        }
        out += "\r\n";
    }
    return out;
}

int CIniFile::Save(const char* path) const {
    if (m_form == Form::kUnreadable)
        return 1;
    return ReplaceFileContents(path, Serialize()) == 0 ? 0 : 1;
}
