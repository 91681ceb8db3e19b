/*
 * Turns the one-line password file into a PasswordRecord and back, makes new passwords from random
 * bytes and compares byte strings. Reading narrows step by step: encoding, the single line, its
 * five fields, then the number and the two hexadecimal values. Formatting writes the strict
 * spelling that the reader accepts. For a new file the caller draws a password here, derives its
 * hash elsewhere and then formats the record. No state is kept between calls.
 */
#include "gateway/password_file.h"

#include <cstddef>
#include <vector>

#include "os/ascii.h"

namespace {

// Written into new files and compared on reading, so changing it makes existing files refused.
const char kScheme[] = "pbkdf2-sha256";
const char kPasswordAlphabet[] = "abcdefghijkmnpqrstuvwxyzACDEFGHJKLMNPQRTUVWXY3479";

std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (char c : bytes) {
        // Without the cast a byte such as 0xAB could be negative and index before the digits; as
        // unsigned it gives 10 and 11, "ab".
        const unsigned char u = static_cast<unsigned char>(c);
        text += kDigits[u >> 4];
        text += kDigits[u & 15];
    }
    return text;
}

// Empty text succeeds with no bytes, and a failure may leave `bytes` half filled, so callers check
// both the result and the size.
bool FromHex(const std::string& text, std::string& bytes) {
    bytes.clear();
    if (text.size() % 2 != 0)
        return false;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int v[2];
        for (int j = 0; j < 2; ++j) {
            // Lower-case only, as the file is written: a salt or hash has one spelling.
            const char c = text[i + j];
            v[j] = c >= 'A' && c <= 'F' ? -1 : HexDigitValue(c);
            if (v[j] < 0)
                return false;
        }
        bytes += static_cast<char>(v[0] * 16 + v[1]);
    }
    return true;
}

// Keeps empty fields: "a::b" gives three and an empty line gives one, so a missing name still
// holds its place.
std::vector<std::string> Split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t next = line.find(separator, pos);
        fields.push_back(line.substr(pos, next == std::string::npos ? next : next - pos));
        if (next == std::string::npos)
            return fields;
        pos = next + 1;
    }
}

}  // namespace

// `record` is assigned only after the last check, so a refused file leaves the caller's record as
// it was.
bool ParsePasswordFile(const std::string& contents, PasswordRecord& record, std::string& why) {
    // A NUL byte in a text file is the other half of a UTF-16 character (with or without its
    // byte-order mark): Notepad's "Unicode" and PowerShell's redirection write that.
    if (contents.find('\0') != std::string::npos || contents.compare(0, 2, "\xFF\xFE") == 0 ||
        contents.compare(0, 2, "\xFE\xFF") == 0) {
        why = "it is saved in UTF-16; save it as UTF-8 or ANSI";
        return false;
    }
    std::string text = contents;
    // Left in place, the mark would become part of the user's name.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    // The one line that is not blank, whatever ends the lines.
    std::string line;
    bool found = false;
    std::size_t pos = 0;
    // CR LF is cut at both bytes, giving a blank piece between them that is passed over. With
    // `<=`, empty text gets one pass, and `pos` ends at size + 1.
    while (pos <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string piece = TrimmedBlanks(text.substr(pos, end - pos));
        if (!piece.empty()) {
            if (found) {
                why = "it is not one line of text";
                return false;
            }
            line = piece;
            found = true;
        }
        pos = end + 1;
    }
    for (char c : line) {
        // Unsigned, so that the bytes of a UTF-8 name, 0x80 and up, do not count as control bytes.
        // Tabs pass here because they may surround fields; one left inside a trimmed field is
        // refused below.
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f) {
            why = "it is not one line of text";
            return false;
        }
    }
    if (!found) {
        why = "it names no user";
        return false;
    }
    std::vector<std::string> fields = Split(line, ':');
    for (std::string& field : fields) {
        field = TrimmedBlanks(field);
        if (field.find('\t') != std::string::npos) {
            why = "it is not one line of text";
            return false;
        }
    }
    // A colon inside the name would make a sixth field and is refused here.
    if (fields.size() != 5 || fields[1] != kScheme) {
        why = "it is not a line NAME:pbkdf2-sha256:ITERATIONS:SALT:HASH";
        return false;
    }
    if (fields[0].empty()) {
        why = "it names no user";
        return false;
    }
    unsigned long iterations = 0;
    // Nine digits at most keep the value within a 32-bit unsigned long, which is its size on
    // Windows. Refusing a leading 0 rules out zero as well as "01".
    if (fields[2].empty() || fields[2].size() > 9 || fields[2][0] == '0' ||
        !ParseDecimal(fields[2], iterations)) {
        why = "its iteration count is not a number from 1 to 999999999";
        return false;
    }
    PasswordRecord parsed;
    if (!FromHex(fields[3], parsed.salt) || parsed.salt.size() < 16) {
        why = "its salt is not 16 or more bytes in lower-case hexadecimal";
        return false;
    }
    if (!FromHex(fields[4], parsed.hash) || parsed.hash.size() != 32) {
        why = "its hash is not 32 bytes in lower-case hexadecimal";
        return false;
    }
    parsed.user = fields[0];
    parsed.iterations = iterations;
    record = parsed;
    return true;
}

// Checks nothing: the caller must keep ":" and control bytes out of the name, or the file cannot
// be read back.
std::string FormatPasswordFile(const PasswordRecord& record) {
    return record.user + ":" + kScheme + ":" + std::to_string(record.iterations) + ":" +
           Hex(record.salt) + ":" + Hex(record.hash) + "\r\n";
}

std::string PasswordFromRandom(const std::string& random) {
    // Less the ending NUL, 49 characters remain, so `fair` is 5 * 49 = 245. Taking bytes 245 to
    // 255 too would give the first eleven characters six chances in 256 against five for the
    // others.
    const unsigned size = sizeof kPasswordAlphabet - 1;
    // The largest multiple of the alphabet's size below 256: bytes from it up are skipped.
    const unsigned fair = 256 / size * size;
    std::string password;
    for (char c : random) {
        const unsigned byte = static_cast<unsigned char>(c);
        if (byte >= fair)
            continue;
        password += kPasswordAlphabet[byte % size];
        if (password.size() == 16)
            return password;
    }
    // Too few usable bytes give no password rather than a short one; the caller tests for empty.
    return std::string();
}

bool ConstantTimeEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    // Gathers the differing bits of every pair; leaving at the first difference would let the time
    // tell where it lies. Unequal lengths are answered before this.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}
