#include "ini/hand_written_key.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "ini/ini_file.h"
#include "os/ascii.h"
#include "os/codepage.h"
#include "os/file_kind.h"
#include "os/file_replace.h"

namespace {

bool IsNameByte(char c) {
    return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_' || c == '-' || c == '.';
}

// Whether `line` from `at` begins with `key`, ASCII letters in any case, followed by no byte
// that could continue a key's name.
bool BeginsWithKey(const std::string& line, std::size_t at, const char* key) {
    std::size_t i = at;
    for (const char* k = key; *k; ++k, ++i) {
        if (i >= line.size() || FoldAscii(static_cast<unsigned char>(line[i])) !=
                                    FoldAscii(static_cast<unsigned char>(*k)))
            return false;
    }
    // A key that ends the line is still named, so "fixedPlayer" alone becomes unreadable rather
    // than absent.
    return i >= line.size() || !IsNameByte(line[i]);
}

class LineReader {
public:
    // The file is only borrowed: the caller keeps it open while the reader is in use.
    explicit LineReader(std::FILE* file) : m_file(file) {}

    // The next line without its line end (LF, CR LF, or CR alone: a file written with CR line
    // ends has its lines, and one line of another file split at a stray CR only reads more keys);
    // `overlong` when it passed kMaxHandWrittenLine (only its head is kept then). False at the
    // end of the file.
    bool Next(std::string& line, bool& overlong) {
        line.clear();
        overlong = false;
        int c = std::fgetc(m_file);
        if (c == EOF)
            return false;
        for (; c != EOF && c != '\n'; c = std::fgetc(m_file)) {
            if (c == '\r') {
                const int next = std::fgetc(m_file);
                if (next != '\n' && next != EOF)
                    std::ungetc(next, m_file);
                break;
            }
            if (c == '\0')
                m_sawNul = true;
            if (line.size() < kMaxHandWrittenLine + 1)
                line += static_cast<char>(c);
        }
        overlong = line.size() > kMaxHandWrittenLine;
        return true;
    }

    // Whether some line held a NUL byte: no text of ours, but UTF-16 (every ASCII character
    // with a NUL beside it), whole or appended to a file.
    bool SawNul() const { return m_sawNul; }

private:
    std::FILE* m_file;
    bool m_sawNul = false;
};

}  // namespace

void ReadHandWrittenKeys(const char* path, const char* section, const char* const names[],
                         HandWrittenKey keys[], std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) keys[k] = HandWrittenKey();
    ReplacedFile file(OpenReplacedFile(path));
    if (!file) {
        // A file that is there but cannot be read may name either key: neither is known.
        if (GetFileKind(path) != FileKind::kMissing) {
            for (std::size_t k = 0; k < count; ++k)
                keys[k].state = HandWrittenKey::State::kUnreadable;
        }
        return;
    }
    LineReader reader(file.get());
    std::string line;
    bool overlong = false;
    bool inSection = false;
    bool first = true;
    bool utf8 = false;
    bool utf16 = false;
    while (reader.Next(line, overlong)) {
        if (first) {
            utf8 = line.compare(0, 3, "\xEF\xBB\xBF") == 0;
            utf16 = line.compare(0, 2, "\xFF\xFE") == 0 || line.compare(0, 2, "\xFE\xFF") == 0;
            if (utf8)
                line.erase(0, 3);
        }
        first = false;
        std::size_t at = 0;
        while (at < line.size() && IsBlank(line[at])) ++at;
        if (at < line.size() && line[at] == '[') {
            std::size_t close = line.find(']', at + 1);
            if (close == std::string::npos)
                close = line.size();
            const std::string name =
                TrimmedBlanks(std::string_view(line).substr(at + 1, close - at - 1));
            inSection = CIniFile::CompareNoCase(name.c_str(), section) == 0;
            continue;
        }
        if (!inSection)
            continue;
        for (std::size_t k = 0; k < count; ++k) {
            if (!BeginsWithKey(line, at, names[k]))
                continue;
            HandWrittenKey& key = keys[k];
            std::size_t eq = at + std::strlen(names[k]);
            while (eq < line.size() && IsBlank(line[eq])) ++eq;
            bool readable = !overlong && eq < line.size() && line[eq] == '=' &&
                            line.find('\0', eq) == std::string::npos;
            std::string value =
                readable ? TrimmedBlanks(std::string_view(line).substr(eq + 1)) : "";
            // The value as the program's text: a UTF-8 file's converted, and one whose bytes are
            // no text of the file's form is no value that can be read.
            if (!(utf8 ? IsUtf8Text(value) : IsCp932Text(value)))
                readable = false;
            else if (utf8)
                value = TextFromUtf8(value);
            if (!readable || (key.state == HandWrittenKey::State::kValue && value != key.value)) {
                key.state = HandWrittenKey::State::kUnreadable;
                key.value.clear();
            } else if (key.state == HandWrittenKey::State::kAbsent) {
                key.state = HandWrittenKey::State::kValue;
                key.value = value;
            }
        }
    }
    // A file in UTF-16 cannot be read line by line as text: whatever it names is unknown.
    if (utf16 || reader.SawNul()) {
        for (std::size_t k = 0; k < count; ++k) {
            keys[k].state = HandWrittenKey::State::kUnreadable;
            keys[k].value.clear();
        }
    }
}
