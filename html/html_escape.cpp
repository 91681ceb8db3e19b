#include "html/html_escape.h"

#include <cstddef>

namespace {

// Whether `c` ends a run of text that goes over as it is: one of the four bytes that need an
// entity, or the text's end. Every byte above ">" (letters among them) is decided at once.
bool EndsRun(unsigned char c) {
    return c <= '>' && (c == '&' || c == '<' || c == '>' || c == '"' || c == '\0');
}

}  // namespace

void AppendHtmlEscaped(std::string& out, const char* text) {
    // The text goes over in runs between the bytes that need an entity. Names are short, so a
    // plain loop costs less than a library search called once per name.
    for (const char* p = text;;) {
        std::size_t run = 0;
        while (!EndsRun(static_cast<unsigned char>(p[run]))) ++run;
        out.append(p, run);
        p += run;
        switch (*p) {
            case '&':
                out += "&amp;";
                break;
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

void AppendHtmlEscaped(std::string& out, const std::string& text) {
    AppendHtmlEscaped(out, text.c_str());
}
