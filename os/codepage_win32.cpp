#include <windows.h>

#include <climits>

#include "os/ascii.h"
#include "os/char_ref.h"
#include "os/codepage.h"
#include "os/cp932.h"

namespace {

const UINT kCodePage = 932;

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
// `replaced`, when given, tells whether the replacement was put in anywhere.
std::string BytesFromWide(UINT codePage, DWORD flags, const char* replacement,
                          const std::wstring& wide, bool* replaced = nullptr) {
    BOOL usedDefault = FALSE;
    if (replaced)
        *replaced = false;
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
                            replaced ? &usedDefault : nullptr) != needed) {
        text.clear();
    }
    if (replaced)
        *replaced = usedDefault != FALSE;
    return text;
}

// Code page 932 text without references to UTF-16; a bad byte sequence becomes "?".
void AppendWideFromPlain(const char* text, std::size_t size, std::wstring& wide) {
    std::wstring whole;
    if (size > static_cast<std::size_t>(INT_MAX))
        return;
    if (ConvertStrict(text, static_cast<int>(size), whole)) {
        wide += whole;
        return;
    }
    // Some sequence is not code page 932: convert character by character, so that exactly the
    // bad one becomes "?" (the system's own replacement differs between versions).
    for (std::size_t i = 0; i < size;) {
        const bool pair = IsCp932LeadByte(static_cast<unsigned char>(text[i])) && i + 1 < size;
        const int n = pair ? 2 : 1;
        std::wstring one;
        if (ConvertStrict(text + i, n, one)) {
            wide += one;
            i += static_cast<std::size_t>(n);
        } else {
            // A lead byte with a trail byte it cannot take counts as the bad character alone,
            // and the next byte starts afresh.
            wide += L'?';
            i += 1;
        }
    }
}

void AppendWide(std::wstring& wide, char32_t c) {
    if (c < 0x10000) {
        wide += static_cast<wchar_t>(c);
    } else {
        c -= 0x10000;
        wide += static_cast<wchar_t>(0xD800 + (c >> 10));
        wide += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
    }
}

}  // namespace

std::wstring WideFromText(const std::string& text) {
    std::wstring wide;
    if (text.empty())
        return wide;
    SplitReferences(
        text.data(), text.size(),
        [&wide](const char* p, std::size_t n) { AppendWideFromPlain(p, n, wide); },
        [&wide](char32_t c) { AppendWide(wide, c); });
    return wide;
}

std::string TextFromWide(const std::wstring& wide) {
    // No best-fit mapping: it would turn characters that code page 932 lacks into look-alikes
    // that are syntax ("¥" into a backslash), so a file name could become another path.
    bool replaced = false;
    std::string text = BytesFromWide(kCodePage, WC_NO_BEST_FIT_CHARS, "?", wide, &replaced);
    if (!replaced)
        return text;
    // Some character is not in the code page: one at a time, each such as its reference.
    text.clear();
    for (std::size_t i = 0; i < wide.size();) {
        char32_t c = static_cast<char32_t>(wide[i]);
        std::size_t units = 1;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(wide[i + 1]) - 0xDC00);
            units = 2;
        }
        if (c >= 0xD800 && c <= 0xDFFF)
            text += '?';  // a lone surrogate: no character
        else if (Cp932Holds(c))
            text += BytesFromWide(kCodePage, WC_NO_BEST_FIT_CHARS, "?", wide.substr(i, 1));
        else
            AppendReference(text, c);
        i += units;
    }
    return text;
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
    // An ASCII text without references is its own UTF-8: most names of a long playlist go no
    // further.
    if (IsAsciiText(text.data(), text.size()) && text.find('&') == std::string::npos)
        return text;
    return Utf8FromWide(WideFromText(text));
}

bool IsCp932Text(const std::string& text) {
    std::wstring wide;
    return text.empty() || IsAsciiText(text.data(), text.size()) ||
           (text.size() <= static_cast<std::size_t>(INT_MAX) &&
            ConvertStrict(text.data(), static_cast<int>(text.size()), wide));
}

bool Cp932HoldsExactly(char32_t c) {
    if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    const std::wstring one(1, static_cast<wchar_t>(c));
    bool replaced = false;
    const std::string bytes = BytesFromWide(kCodePage, WC_NO_BEST_FIT_CHARS, "?", one, &replaced);
    std::wstring back;
    return !replaced && !bytes.empty() &&
           ConvertStrict(bytes.data(), static_cast<int>(bytes.size()), back) && back == one;
}

std::string TextFromUtf8(const std::string& utf8) {
    if (IsAsciiText(utf8.data(), utf8.size()))
        return utf8;
    // Ill-formed sequences come out as U+FFFD, which the code page lacks: its reference.
    return TextFromWide(WideFromUtf8(utf8));
}
