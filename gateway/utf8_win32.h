// UTF-8, the gateway's own text, to UTF-16 and back, for its Windows files. Invalid sequences
// become U+FFFD.
#pragma once

#include <string>

std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& wide);
