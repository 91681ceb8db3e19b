// Conversion between the program's code page 932 text and the host's own encoding, used by
// the platform layer at every file-system and process boundary and nowhere else.
//
// The program's text is code page 932 bytes in which a character the code page cannot hold is
// the reference "&#NNN;" (os/char_ref.h). The conversions here are exact both ways: a host name
// becomes text that converts back to that same name, its characters outside the code page as
// references (and, on POSIX, each byte that is not well-formed UTF-8 as the reference of its
// stand-in); and a reference that counts becomes its character (a stand-in its byte again).
// One ambiguity is left: a name that literally holds such a reference ("&#233;") is read as
// the character.
#pragma once

#include <cstddef>
#include <string>

#ifdef _WIN32
// Code page 932 text to UTF-16 and back, exactly as above; a byte sequence of the text that is
// no character of the code page becomes "?" (it came from no name), and so does a lone
// surrogate of a wide text (it is no character).
std::wstring WideFromText(const std::string& text);
std::string TextFromWide(const std::wstring& wide);
// UTF-8 to UTF-16 and back, for the gateway, whose own text is UTF-8, and for the playlist's
// way to and from code page 932: an ill-formed sequence becomes U+FFFD. Empty for an empty
// text or one that cannot be converted.
std::wstring WideFromUtf8(const std::string& utf8);
std::string Utf8FromWide(const std::wstring& wide);
#else
// Code page 932 text to the host's UTF-8 name: references that count become their characters,
// a stray byte's stand-in becomes the byte; a byte or pair that is no character of the code page
// becomes one "?" (no name gives such text). A text of ASCII bytes without "&" is returned as
// it is.
std::string HostFromText(const std::string& text);
// A host name (UTF-8, or bytes that are not) to code page 932 text: each character the code page
// does not hold exactly becomes its reference, each byte that starts no well-formed UTF-8
// sequence the reference of its stand-in. HostFromText of the result is `host` again. A text of
// ASCII bytes only is returned unchanged.
std::string TextFromHost(const std::string& host);
#endif

// The pair for every text that names something real, on every platform:
// Utf8FromText turns a form value or a setting (code page 932 text, as the form reader and the
// settings give it) into the real name's characters in UTF-8, the playlist file's encoding (on
// POSIX the host's name itself: HostFromText). TextFromUtf8 turns a real name in UTF-8 into the
// program's text, which AppendHtmlEscaped (html/html_escape.h) writes into a page so that it
// shows that name; on POSIX it is TextFromHost (a stray byte comes back as itself), on Windows
// an ill-formed sequence becomes U+FFFD, which is shown as the replacement mark.
std::string Utf8FromText(const std::string& text);
std::string TextFromUtf8(const std::string& utf8);

// Whether every byte of `text` belongs to a character of code page 932 (no stray byte, no lead
// byte without its trail, no pair the code page does not define).
bool IsCp932Text(const std::string& text);

// Whether code page 932 holds `c` exactly, asked of the platform (os/char_ref.h remembers the
// answers: call Cp932Holds).
bool Cp932HoldsExactly(char32_t c);

// The length of the well-formed UTF-8 sequence at the start of the `n` bytes at `p` (n > 0), or 0
// when there is none (a stray byte, an overlong form, a surrogate, a value beyond U+10FFFF, a
// cut sequence).
std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t n);

// Whether `text` is well-formed UTF-8 throughout.
bool IsUtf8Text(const std::string& text);
