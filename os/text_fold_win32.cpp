#include <windows.h>

#include <new>

#include "os/ascii.h"
#include "os/text_fold.h"

namespace {

// One step of the system's that writes a wide text of a length it says first: `call` with a
// null buffer answers the length, then writes. Empty when the step fails.
template <typename Call>
std::wstring Mapped(Call call) {
    const int length = call(nullptr, 0);
    if (length <= 0)
        return std::wstring();
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    const int written = call(&out[0], length);
    if (written <= 0)
        return std::wstring();
    out.resize(static_cast<std::size_t>(written));
    return out;
}

}  // namespace

void AppendFolded(std::string& folded, std::string_view utf8) {
    if (IsAsciiText(utf8.data(), utf8.size())) {
        AppendLoweredAscii(folded, utf8);
        return;
    }
    const int units = static_cast<int>(utf8.size());
    std::wstring wide = Mapped([&](wchar_t* out, int room) {
        return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), units, out, room);
    });
    if (wide.empty()) {
        AppendLoweredAscii(folded, utf8);
        return;
    }
    // Compatibility forms to their plain characters (width, ligatures), and every precomposed
    // letter into its letter and its marks.
    wide = Mapped([&](wchar_t* out, int room) {
        return FoldStringW(MAP_FOLDCZONE | MAP_COMPOSITE, wide.c_str(),
                           static_cast<int>(wide.size()), out, room);
    });
    if (wide.empty()) {
        AppendLoweredAscii(folded, utf8);
        return;
    }
    // The marks taken off: what the system calls nonspacing.
    std::wstring types(wide.size(), L'\0');
    std::wstring letters;
    if (GetStringTypeW(CT_CTYPE3, wide.c_str(), static_cast<int>(wide.size()),
                       reinterpret_cast<WORD*>(&types[0]))) {
        for (std::size_t i = 0; i < wide.size(); ++i) {
            if (!(static_cast<WORD>(types[i]) & C3_NONSPACING))
                letters += wide[i];
        }
    } else {
        letters = wide;
    }
    if (letters.empty())
        return;
    wide = Mapped([&](wchar_t* out, int room) {
        return LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, letters.c_str(),
                             static_cast<int>(letters.size()), out, room, nullptr, nullptr, 0);
    });
    if (wide.empty())
        wide = letters;
    const int wideUnits = static_cast<int>(wide.size());
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), wideUnits, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return;
    const std::size_t at = folded.size();
    folded.resize(at + static_cast<std::size_t>(bytes));
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), wideUnits, &folded[at], bytes, nullptr, nullptr);
}
