// Floor (b) of the whole-process benchmarks: what any listing page must do for a folder. It
// starts, reads the folder argv[1] once, keeps the folders and the files that match one of the
// ";"-separated patterns argv[2], converts each kept name to the page's code page (932; a name
// of ASCII bytes is already in it), sorts them as the page lists them (bench/floor_listing.h)
// and writes each HTML-escaped in a list line. Built with the same compiler, flags and
// static runtime as tunlet.
#include <iconv.h>

#include <cstdio>
#include <string>

#include "floor_listing.h"

namespace {

bool IsAscii(const std::string& name) {
    for (unsigned char c : name) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

// The name in code page 932; the converter is opened at the first name that needs it.
std::string ToCodePage(const std::string& name) {
    if (IsAscii(name))
        return name;
    static iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "?";
    std::string out(name.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(name.data());
    std::size_t inLeft = name.size();
    char* to = &out[0];
    std::size_t toLeft = out.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in, &inLeft, &to, &toLeft) == static_cast<std::size_t>(-1))
        return "?";
    out.resize(out.size() - toLeft);
    return out;
}

// Writes `text` to standard output with & < > " as entities.
void WriteEscaped(const char* text, std::size_t length) {
    std::size_t plain = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char* entity = text[i] == '&'   ? "&amp;"
                             : text[i] == '<' ? "&lt;"
                             : text[i] == '>' ? "&gt;"
                             : text[i] == '"' ? "&quot;"
                                              : nullptr;
        if (entity) {
            std::fwrite(text + plain, 1, i - plain, stdout);
            std::fputs(entity, stdout);
            plain = i + 1;
        }
    }
    std::fwrite(text + plain, 1, length - plain, stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    floor_listing::Listing listing;
    if (!floor_listing::ReadSorted(argv[1], argv[2], true, ToCodePage, listing))
        return 1;
    std::fputs("Content-type: text/html\r\n\r\n", stdout);
    for (const floor_listing::Name& name : listing.names) {
        std::fputs("<OPTION value=\"", stdout);
        WriteEscaped(listing.Of(name), name.length);
        std::fputs("\">", stdout);
        WriteEscaped(listing.Of(name), name.length);
        std::fputc('\n', stdout);
    }
    return 0;
}
