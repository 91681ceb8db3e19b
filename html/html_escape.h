// Escaping for the one output context of the program: text inside HTML element content and
// inside double-quoted attribute values.
#pragma once

#include <string>

// Appends `text` to `out` with "&", "<", ">" and '"' replaced by their entities. Code page 932
// trail bytes are never one of these four bytes, so the text is escaped byte by byte.
void AppendHtmlEscaped(std::string& out, const char* text);
void AppendHtmlEscaped(std::string& out, const std::string& text);
