#include "html/html_escape.h"

#include <cstring>

void AppendHtmlEscaped(std::string& out, const char* text) {
    for (const char* p = text; *p; ++p) {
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
                out += *p;
                break;
        }
    }
}

void AppendHtmlEscaped(std::string& out, const std::string& text) {
    AppendHtmlEscaped(out, text.c_str());
}
