// Floor (b) of the whole-process benchmarks: what any listing page must do for a folder. It
// starts, reads the folder argv[1] once, keeps the folders and the files that match one of the
// ";"-separated patterns argv[2] ("*" any run, "?" one character, ASCII letters in any case),
// converts each kept name to the page's code page (932; a name of ASCII bytes is already in
// it), sorts them as the page lists them (ASCII letters without regard to case, then by the
// bytes) and writes each HTML-escaped in a list line. Built with the same compiler, flags and
// static runtime as tunlet.
#include <dirent.h>
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

// A name kept as its place in one text of all names: memory is what such a program spends most
// time on (each page of it is a fault), so nothing is held twice.
struct Name {
    std::uint32_t at, length;
};

unsigned char Folded(char c) {
    return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

// Whether `name` matches the wildcard `pattern`, ASCII letters in any case.
bool Matches(const char* pattern, const char* patternEnd, const char* name) {
    for (; pattern != patternEnd; ++pattern, ++name) {
        if (*pattern == '*') {
            for (const char* rest = name;; ++rest) {
                if (Matches(pattern + 1, patternEnd, rest))
                    return true;
                if (*rest == '\0')
                    return false;
            }
        }
        if (*name == '\0' || (*pattern != '?' && Folded(*pattern) != Folded(*name)))
            return false;
    }
    return *name == '\0';
}

bool MatchesOne(const std::string& patterns, const char* name) {
    for (std::size_t start = 0; start <= patterns.size();) {
        std::size_t end = patterns.find(';', start);
        if (end == std::string::npos)
            end = patterns.size();
        if (end > start && Matches(patterns.data() + start, patterns.data() + end, name))
            return true;
        start = end + 1;
    }
    return false;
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
    const std::string patterns = argv[2];
    DIR* dir = opendir(argv[1]);
    if (!dir)
        return 1;
    std::string text;
    std::vector<Name> names;
    while (struct dirent* entry = readdir(dir)) {
        // The folder tells folders by d_type (ext4, tmpfs and the like fill it in).
        if (entry->d_type != DT_DIR && !MatchesOne(patterns, entry->d_name))
            continue;
        const std::string name = ToCodePage(entry->d_name);
        names.push_back(
            {static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(name.size())});
        text += name;
    }
    closedir(dir);
    // As the page lists them: ASCII letters without regard to case, then by the bytes.
    std::sort(names.begin(), names.end(), [&](const Name& a, const Name& b) {
        const char* x = text.data() + a.at;
        const char* y = text.data() + b.at;
        const std::uint32_t n = std::min(a.length, b.length);
        for (std::uint32_t i = 0; i < n; ++i) {
            if (Folded(x[i]) != Folded(y[i]))
                return Folded(x[i]) < Folded(y[i]);
        }
        if (a.length != b.length)
            return a.length < b.length;
        return std::memcmp(x, y, a.length) < 0;
    });
    std::fputs("Content-type: text/html\r\n\r\n", stdout);
    for (const Name& name : names) {
        std::fputs("<OPTION value=\"", stdout);
        WriteEscaped(text.data() + name.at, name.length);
        std::fputs("\">", stdout);
        WriteEscaped(text.data() + name.at, name.length);
        std::fputc('\n', stdout);
    }
    return 0;
}
