#include "html/html_escape.h"

#include <cstring>

void AppendHtmlEscaped(std::string& out, const char* text) {
    // The text goes over in runs between the bytes that need an entity.
    for (const char* p = text;;) {
        std::size_t run = std::strcspn(p, "&<>\"");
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
