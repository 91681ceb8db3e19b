// Floor (e) of the whole-process benchmarks: start, read one playlist file (argv[1]) whole, and
// write each entry's file name HTML-escaped in a table row with its button, as the remote
// screen lists it, after a stat(2) of the entry, since a button is offered only for a regular
// file. Built with the same compiler, flags and static runtime as tunlet. Any screen
// that shows the same list must do at least this much work.
#include <sys/stat.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    std::FILE* file = std::fopen(argv[1], "rb");
    if (!file)
        return 1;
    std::string text;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, n);
    std::fclose(file);
    std::string page = "Content-type: text/html\r\n\r\n<TABLE>\r\n";
    std::size_t index = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        struct stat info;
        if (end > start && text[start] != '#' &&
            stat(text.substr(start, end - start).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            const std::size_t slash = text.rfind('/', end - 1);
            const std::size_t name =
                slash == std::string::npos || slash < start ? start : slash + 1;
            page += "<TR><TD>";
            for (std::size_t i = name; i < end; ++i) {
                const char c = text[i];
                page += c == '&'   ? "&amp;"
                        : c == '<' ? "&lt;"
                        : c == '>' ? "&gt;"
                        : c == '"' ? "&quot;"
                                   : std::string(1, c);
            }
            page += "</TD><TD><BUTTON type=\"submit\" name=\"AT\" value=\"";
            page += std::to_string(index++);
            page += "\">\x82\xb1\x82\xb1\x82\xa9\x82\xe7</BUTTON></TD></TR>\r\n";
        }
        start = end + 1;
    }
    page += "</TABLE>\r\n";
    std::fwrite(page.data(), 1, page.size(), stdout);
    return 0;
}
