#include "html/html_escape.h"

#include <cstddef>

#include "os/char_ref.h"

namespace {

// Whether `c` ends a run of text that goes over as it is: one of the four bytes that need an
// entity, or the text's end. Every byte above ">" (letters among them) is decided at once.
bool EndsRun(unsigned char c) {
    return c <= '>' && (c == '&' || c == '<' || c == '>' || c == '"' || c == '\0');
}

void AppendEscaped(std::string& out, const char* text, bool shown) {
    // The text goes over in runs between the bytes that need an entity. Names are short, so a
    // plain loop costs less than a library search called once per name.
    for (const char* p = text;;) {
        std::size_t run = 0;
        while (!EndsRun(static_cast<unsigned char>(p[run]))) ++run;
        out.append(p, run);
        p += run;
        switch (*p) {
            case '&': {
                // A reference that stands for a character of a name goes over as it is: it is
                // that character (os/char_ref.h). Any other "&" is text.
                char32_t c = 0;
                std::size_t ahead = 0;  // a reference is at most 10 bytes: look no further
                while (ahead < 10 && p[ahead]) ++ahead;
                const std::size_t length = NameReferenceLength(p, ahead, c);
                if (length == 0) {
                    out += "&amp;";
                } else {
                    if (shown && IsStrayByte(c))
                        out += "&#65533;";
                    else
                        out.append(p, length);
                    p += length - 1;
                }
                break;
            }
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                return;
        }
        ++p;
    }
}

}  // namespace

void AppendHtmlEscaped(std::string& out, const char* text) {
    AppendEscaped(out, text, false);
}

void AppendHtmlEscaped(std::string& out, const std::string& text) {
    AppendEscaped(out, text.c_str(), false);
}

void AppendHtmlShown(std::string& out, const char* text) {
    AppendEscaped(out, text, true);
}
