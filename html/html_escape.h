// Escaping for the one output context of the program: text inside HTML element content and
// inside double-quoted attribute values.
#pragma once

#include <string>

// Appends `text` to `out` with "&", "<", ">" and '"' replaced by their entities. Code page 932
// trail bytes are never one of these four bytes, so the text is escaped byte by byte. A
// reference that stands for a character the code page cannot hold (os/char_ref.h) is written as
// it is, so the page shows that character and a form sends it back as the same text; every
// other "&" is escaped. A text whose characters the code page holds comes out byte for byte as
// before references existed.
void AppendHtmlEscaped(std::string& out, const char* text);
void AppendHtmlEscaped(std::string& out, const std::string& text);

// As AppendHtmlEscaped, for text that is only read (a caption, never a value sent back): the
// stand-in of a stray byte of a name shows as the replacement mark U+FFFD.
void AppendHtmlShown(std::string& out, const char* text);
