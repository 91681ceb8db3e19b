#include <windows.h>

#include <climits>

#include "os/ascii.h"
#include "os/codepage.h"

namespace {

const UINT kCodePage = 932;

bool IsLeadByte(unsigned char byte) {
    return IsDBCSLeadByteEx(kCodePage, byte) != 0;
}

// Converts one whole text, or reports that some byte sequence in it is not code page 932.
bool ConvertStrict(const char* text, int size, std::wstring& wide) {
    int needed = MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, text, size, nullptr, 0);
    if (needed <= 0)
        return false;
    wide.resize(static_cast<std::size_t>(needed));
    return MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, text, size, &wide[0], needed) ==
           needed;
}

}  // namespace

std::wstring WideFromText(const std::string& text) {
    std::wstring wide;
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX))
        return wide;
    if (ConvertStrict(text.data(), static_cast<int>(text.size()), wide))
        return wide;
    // Some sequence is not code page 932: convert character by character, so that exactly the
    // bad one becomes "?" (the system's own replacement differs between versions).
    wide.clear();
    for (std::size_t i = 0; i < text.size();) {
        const bool pair = IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size();
        const int size = pair ? 2 : 1;
        std::wstring one;
        if (ConvertStrict(text.data() + i, size, one)) {
            wide += one;
            i += static_cast<std::size_t>(size);
        } else {
            // A lead byte with a trail byte it cannot take counts as the bad character alone,
            // and the next byte starts afresh.
            wide += L'?';
            i += 1;
        }
    }
    return wide;
}

std::string TextFromWide(const std::wstring& wide) {
    std::string text;
    if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX))
        return text;
    // No best-fit mapping: it would turn characters that code page 932 lacks into look-alikes
    // that are syntax ("¥" into a backslash), so a file name could become another path.
    const DWORD flags = WC_NO_BEST_FIT_CHARS;
    const int size = static_cast<int>(wide.size());
    int needed = WideCharToMultiByte(kCodePage, flags, wide.data(), size, nullptr, 0, "?", nullptr);
    if (needed <= 0)
        return text;
    text.resize(static_cast<std::size_t>(needed));
    if (WideCharToMultiByte(kCodePage, flags, wide.data(), size, &text[0], needed, "?", nullptr) !=
        needed) {
        text.clear();
    }
    return text;
}

std::string Utf8FromText(const std::string& text) {
    // An ASCII text is its own UTF-8: most names of a long playlist go no further.
    if (IsAsciiText(text.data(), text.size()))
        return text;
    const std::wstring wide = WideFromText(text);
    std::string utf8;
    if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX))
        return utf8;
    const int size = static_cast<int>(wide.size());
    int needed = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return utf8;
    utf8.resize(static_cast<std::size_t>(needed));
    if (WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, &utf8[0], needed, nullptr, nullptr) !=
        needed) {
        utf8.clear();
    }
    return utf8;
}

std::string TextFromUtf8(const std::string& utf8) {
    if (IsAsciiText(utf8.data(), utf8.size()))
        return utf8;
    if (utf8.size() > static_cast<std::size_t>(INT_MAX))
        return std::string();
    const int size = static_cast<int>(utf8.size());
    // Ill-formed sequences come out as U+FFFD, which the code page lacks: "?".
    const int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    if (needed <= 0)
        return std::string();
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, &wide[0], needed) != needed)
        return std::string();
    return TextFromWide(wide);
}
