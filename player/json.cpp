/*
 * Reads a text into a tree of JsonValue, and writes single strings back as JSON. ParseJson empties
 * the caller's value and runs a Parser over the text: Document asks Value for the one value, and
 * Value chooses by its first byte, coming back to itself through Array and Object for nested ones.
 * The methods share one read position, m_at, which only moves forward. Take and Word move it only
 * on a match; a false from the other readers ends the whole parse, so nothing is ever read a
 * second time in another way.
 */
#include "player/json.h"

#include "os/ascii.h"
#include "os/char_ref.h"

namespace {

class Parser {
public:
    explicit Parser(std::string_view text) : m_text(text) {}

    bool Document(JsonValue& value) {
        SkipBlanks();
        if (!Value(value, 0))
            return false;
        SkipBlanks();
        // Value stops right after what it read, so "1 2" or "{}x" comes this far as a success and
        // is refused only because text is left.
        return m_at == m_text.size();
    }

private:
    void SkipBlanks() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' ||
                                        m_text[m_at] == '\n' || m_text[m_at] == '\r'))
            ++m_at;
    }

    bool Take(char c) {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    bool Word(std::string_view word) {
        // Near the end substr gives fewer bytes than asked, so "tru" compares unequal to "true"
        // rather than reading past the text.
        if (m_text.substr(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    // `value` must be freshly constructed: String appends to `text`, and Array and Object append
    // to their lists. ParseJson and the emplace_back calls below see to that.
    bool Value(JsonValue& value, int depth) {
        if (m_at >= m_text.size())
            return false;
        switch (m_text[m_at]) {
            case 'n':
                value.kind = JsonValue::Kind::kNull;
                return Word("null");
            case 't':
                value.kind = JsonValue::Kind::kBool;
                value.boolean = true;
                return Word("true");
            case 'f':
                value.kind = JsonValue::Kind::kBool;
                value.boolean = false;
                return Word("false");
            case '"':
                value.kind = JsonValue::Kind::kString;
                return String(value.text);
            case '[':
                value.kind = JsonValue::Kind::kArray;
                // The outermost value has depth 0, so with a bound of 16 the sixteenth bracket is
                // met at depth 15 and read, and the seventeenth at depth 16 is refused before any
                // further recursion.
                return depth < kMostJsonDepth && Array(value, depth + 1);
            case '{':
                value.kind = JsonValue::Kind::kObject;
                return depth < kMostJsonDepth && Object(value, depth + 1);
            default:
                // Whatever else the text starts with lands here, "}" and "NaN" included; Number
                // refuses it for want of a digit.
                value.kind = JsonValue::Kind::kNumber;
                return Number(value);
        }
    }

    bool Array(JsonValue& value, int depth) {
        ++m_at;
        SkipBlanks();
        if (Take(']'))
            return true;
        // After a comma the loop always asks for another value, so "[1,]" fails: Value is handed
        // the "]" and finds no number there.
        for (;;) {
            value.items.emplace_back();
            SkipBlanks();
            if (!Value(value.items.back(), depth))
                return false;
            SkipBlanks();
            if (Take(']'))
                return true;
            if (!Take(','))
                return false;
        }
    }

    bool Object(JsonValue& value, int depth) {
        ++m_at;
        SkipBlanks();
        if (Take('}'))
            return true;
        for (;;) {
            value.members.emplace_back();
            // The reference stays good through the nested Value call, which grows only the lists
            // inside this member, not the vector that holds it.
            auto& member = value.members.back();
            SkipBlanks();
            // String steps over its first byte without looking at it, so the quote has to be
            // checked here.
            if (m_at >= m_text.size() || m_text[m_at] != '"' || !String(member.first))
                return false;
            SkipBlanks();
            if (!Take(':'))
                return false;
            SkipBlanks();
            if (!Value(member.second, depth))
                return false;
            SkipBlanks();
            if (Take('}'))
                return true;
            if (!Take(','))
                return false;
        }
    }

    // Four hexadecimal digits after "\u".
    bool Hex4(unsigned& unit) {
        if (m_text.size() - m_at < 4)
            return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = HexDigitValue(static_cast<unsigned char>(m_text[m_at++]));
            if (digit < 0)
                return false;
            unit = unit * 16 + static_cast<unsigned>(digit);
        }
        return true;
    }

    bool String(std::string& out) {
        ++m_at;  // the opening quote
        for (;;) {
            if (m_at >= m_text.size())
                return false;
            // Unsigned, or where char is signed a byte such as 0xFF would be negative and be
            // refused below as a control character.
            const unsigned char c = static_cast<unsigned char>(m_text[m_at++]);
            if (c == '"')
                return true;
            if (c < 0x20)
                return false;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (m_at >= m_text.size())
                return false;
            const char escape = m_text[m_at++];
            switch (escape) {
                case '"':
                case '\\':
                case '/':
                    out += escape;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    unsigned unit = 0;
                    if (!Hex4(unit))
                        return false;
                    // A low surrogate may come only as the second half of a pair, which the next
                    // branch reads itself.
                    if (unit >= 0xDC00 && unit <= 0xDFFF)
                        return false;
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        unsigned low = 0;
                        if (!Word("\\u") || !Hex4(low) || low < 0xDC00 || low > 0xDFFF)
                            return false;
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    }
                    AppendUtf8(out, static_cast<char32_t>(unit));
                    break;
                }
                default:
                    return false;
            }
        }
    }

    // RFC 8259's number: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    bool Number(JsonValue& value) {
        const std::size_t start = m_at;
        auto digits = [this] {
            const std::size_t from = m_at;
            while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') ++m_at;
            return m_at - from;
        };
        Take('-');
        if (Take('0')) {
            if (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9')
                return false;
        } else if (digits() == 0) {
            return false;
        }
        bool whole = true;
        if (Take('.')) {
            whole = false;
            if (digits() == 0)
                return false;
        }
        if (Take('e') || Take('E')) {
            whole = false;
            // At most one sign: in "1e+-2" the "-" is left for digits(), which counts none and
            // refuses.
            if (!Take('+'))
                Take('-');
            if (digits() == 0)
                return false;
        }
        // A fraction or an exponent is checked for form only and its value is not kept. The same
        // goes for a whole number too large for `integer`: the text is still accepted, with
        // isInteger false.
        if (whole) {
            value.isInteger = ParseSignedDecimal(m_text.substr(start, m_at - start), value.integer);
        }
        return true;
    }

    // m_at never passes m_text.size(); beyond it Word's substr would throw and the subtraction in
    // Hex4 would wrap around.
    std::string_view m_text;
    std::size_t m_at = 0;
};

}  // namespace

// The pointer leads into `members`, so it lasts only as long as this value stays unchanged.
const JsonValue* JsonValue::Member(std::string_view name) const {
    if (kind != Kind::kObject)
        return nullptr;
    for (const auto& member : members) {
        if (member.first == name)
            return &member.second;
    }
    return nullptr;
}

bool ParseJson(std::string_view text, JsonValue& value) {
    // Drops what an earlier call left. `text` must therefore not be a view of a string inside
    // `value`.
    value = JsonValue();
    return Parser(text).Document(value);
}

std::string JsonString(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}
