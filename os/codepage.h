// Conversion between the program's code page 932 text and the host's own encoding, used by
// the platform layer at every file-system and process boundary and nowhere else.
#pragma once

#include <string>

#ifdef _WIN32
// Code page 932 to UTF-16 and back; an unconvertible character becomes "?".
std::wstring WideFromText(const std::string& text);
std::string TextFromWide(const std::wstring& wide);
// UTF-8 to UTF-16 and back, for the gateway, whose own text is UTF-8, and for the playlist's
// way to and from code page 932: an ill-formed sequence becomes U+FFFD. Empty for an empty
// text or one that cannot be converted.
std::wstring WideFromUtf8(const std::string& utf8);
std::string Utf8FromWide(const std::wstring& wide);
#else
// Code page 932 to UTF-8: a byte or pair that is no character of the code page becomes one
// "?", and the conversion goes on after it. A text of ASCII bytes only is returned unchanged.
std::string HostFromText(const std::string& text);
// UTF-8 to code page 932: a byte that starts no well-formed UTF-8 sequence, and a character
// that the code page does not hold exactly (one whose code page form would come back as another
// character), becomes one "?". So a converted name names the same file again, or holds a "?".
// A text of ASCII bytes only is returned unchanged.
std::string TextFromHost(const std::string& host);
#endif

// Code page 932 to UTF-8, the encoding of the playlist file on every platform; a character
// that cannot be converted becomes "?" as above. On POSIX this is HostFromText.
std::string Utf8FromText(const std::string& text);
// UTF-8 (the playlist file's encoding) to code page 932: a byte that starts no well-formed
// UTF-8 sequence, and a character the code page lacks, becomes "?". On POSIX this is
// TextFromHost.
std::string TextFromUtf8(const std::string& utf8);
