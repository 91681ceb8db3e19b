// Conversion between the program's code page 932 text and the host's own encoding, used by
// the platform layer at every file-system and process boundary and nowhere else.
#pragma once

#include <string>

#ifdef _WIN32
// Code page 932 to UTF-16 and back; an unconvertible character becomes "?".
std::wstring WideFromText(const std::string& text);
std::string TextFromWide(const std::wstring& wide);
#else
// Code page 932 to UTF-8 and back; an unconvertible byte or character becomes "?".
std::string HostFromText(const std::string& text);
std::string TextFromHost(const std::string& host);
#endif
