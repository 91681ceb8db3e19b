#include <windows.h>

#include <climits>

#include "os/ascii.h"
#include "os/codepage.h"

namespace {

const UINT kCodePage = 932;

bool IsLeadByte(unsigned char byte) {
    return IsDBCSLeadByteEx(kCodePage, byte) != 0;
}

// The `size` bytes at `text` (size > 0) in the code page `codePage` converted whole to UTF-16
// into `wide` with `flags` for MultiByteToWideChar. False when the conversion fails (with
// MB_ERR_INVALID_CHARS: when some byte sequence is no character of the code page).
bool WideFromBytes(UINT codePage, DWORD flags, const char* text, int size, std::wstring& wide) {
    const int needed = MultiByteToWideChar(codePage, flags, text, size, nullptr, 0);
    if (needed <= 0)
        return false;
    wide.resize(static_cast<std::size_t>(needed));
    return MultiByteToWideChar(codePage, flags, text, size, &wide[0], needed) == needed;
}

// Converts one whole text, or reports that some byte sequence in it is not code page 932.
bool ConvertStrict(const char* text, int size, std::wstring& wide) {
    return WideFromBytes(kCodePage, MB_ERR_INVALID_CHARS, text, size, wide);
}

// `wide` in the code page `codePage`, converted with `flags` and `replacement` as
// WideCharToMultiByte takes them; empty for an empty text or one that cannot be converted.
std::string BytesFromWide(UINT codePage, DWORD flags, const char* replacement,
                          const std::wstring& wide) {
    std::string text;
    if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX))
        return text;
    const int size = static_cast<int>(wide.size());
    const int needed =
        WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, replacement, nullptr);
    if (needed <= 0)
        return text;
    text.resize(static_cast<std::size_t>(needed));
    if (WideCharToMultiByte(codePage, flags, wide.data(), size, &text[0], needed, replacement,
                            nullptr) != needed) {
        text.clear();
    }
    return text;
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
    // No best-fit mapping: it would turn characters that code page 932 lacks into look-alikes
    // that are syntax ("¥" into a backslash), so a file name could become another path.
    return BytesFromWide(kCodePage, WC_NO_BEST_FIT_CHARS, "?", wide);
}

std::wstring WideFromUtf8(const std::string& utf8) {
    std::wstring wide;
    if (utf8.empty() || utf8.size() > static_cast<std::size_t>(INT_MAX) ||
        !WideFromBytes(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide))
        return std::wstring();
    return wide;
}

std::string Utf8FromWide(const std::wstring& wide) {
    return BytesFromWide(CP_UTF8, 0, nullptr, wide);
}

std::string Utf8FromText(const std::string& text) {
    // An ASCII text is its own UTF-8: most names of a long playlist go no further.
    if (IsAsciiText(text.data(), text.size()))
        return text;
    return Utf8FromWide(WideFromText(text));
}

std::string TextFromUtf8(const std::string& utf8) {
    if (IsAsciiText(utf8.data(), utf8.size()))
        return utf8;
    // Ill-formed sequences come out as U+FFFD, which the code page lacks: "?".
    return TextFromWide(WideFromUtf8(utf8));
}
