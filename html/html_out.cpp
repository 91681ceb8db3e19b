#include "html/html_out.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/std_streams.h"

namespace {

// Writes a full piece of the conversion straight to the output: through the stream, each
// piece would be split in two system calls, one that tops up the stream's buffer and one for
// the rest. The first piece empties the stream's buffer, so the bytes keep their order.
void WritePiece(const char* piece, std::size_t length, bool& first) {
    if (first) {
        std::fflush(stdout);
        first = false;
    }
    WriteStdOutDirect(piece, length);
}

// Writes `text` to stdout with every "\n" sent as CR LF, since the streams are binary. The
// converted text goes out in pieces of 16 KiB: a page of many short lines would otherwise be
// two library calls per line and one system call per 4 KiB.
void WriteCrLf(const char* text, std::size_t length) {
    char buffer[16384];
    std::size_t used = 0;
    bool first = true;
    const char* p = text;
    const char* end = text + length;
    while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
        std::size_t run = static_cast<std::size_t>((lf ? lf : end) - p);
        // A run that does not fit goes out in as many pieces as it needs.
        while (run > 0) {
            if (used == sizeof buffer) {
                WritePiece(buffer, used, first);
                used = 0;
            }
            std::size_t take = run < sizeof buffer - used ? run : sizeof buffer - used;
            std::memcpy(buffer + used, p, take);
            used += take;
            p += take;
            run -= take;
        }
        if (!lf)
            break;
        if (sizeof buffer - used < 2) {
            WritePiece(buffer, used, first);
            used = 0;
        }
        buffer[used++] = '\r';
        buffer[used++] = '\n';
        p = lf + 1;
    }
    if (used > 0)
        std::fwrite(buffer, 1, used, stdout);
}

void WriteCrLf(const std::string& text) {
    WriteCrLf(text.data(), text.size());
}

void WriteCrLf(const char* text) {
    WriteCrLf(text, std::strlen(text));
}

// The header lines that close every response's head: those that name a language other than
// the default, which alone is served without them (as the Japanese responses always have
// been): the language, and that it follows the request's Accept-Language; then the resource
// policy. Allocates nothing.
void WriteClosingHeaders(Language language) {
    if (language != kDefaultLanguage) {
        WriteCrLf("Content-Language: ");
        WriteCrLf(LanguageTag(language));
        WriteCrLf("\nVary: Accept-Language\n");
    }
    WriteCrLf(kResourcePolicyHeaderLine);
    WriteCrLf("\n");
}

}  // namespace

const char* const kResourcePolicyHeaderLine = "Cross-Origin-Resource-Policy: same-origin";

CHtmlOut::ReallocFunction CHtmlOut::s_realloc = &std::realloc;

void CHtmlOut::FreeDeleter::operator()(char* p) const {
    std::free(p);
}

CHtmlOut::CHtmlOut() {
    Setup(nullptr, nullptr, nullptr);
}

CHtmlOut::~CHtmlOut() = default;

int CHtmlOut::Setup(const char* programName, const char* banner, const char* bodyAttributes) {
    m_body.reset();
    m_bodyLength = 0;
    m_bodyCapacity = -1;
    m_header.clear();
    m_bodyAttributes.clear();
    m_banner.clear();
    m_programName.clear();
    m_language = kDefaultLanguage;
    if (programName)
        m_programName = programName;
    if (banner)
        m_banner = banner;
    if (bodyAttributes)
        m_bodyAttributes = bodyAttributes;
    return 0;
}

int CHtmlOut::AddHeader(const char* line) {
    m_header += line;
    m_header += '\n';
    return 0;
}

int CHtmlOut::AddContentType() {
    return AddHeader("Content-type: text/html");
}

int CHtmlOut::Write(const char* text) {
    if (!text)
        return 0;
    return Write(text, std::strlen(text));
}

int CHtmlOut::Write(const char* text, std::size_t length) {
    if (!text)
        return 0;
    // The body length is a 32-bit count: a body that would pass it cannot be held either.
    const int64_t needed = static_cast<int64_t>(m_bodyLength) + static_cast<int64_t>(length) + 1;
    int64_t capacity = m_bodyCapacity;
    while (needed > capacity) {
        capacity += kBodyStep;
        void* grown = capacity <= INT32_MAX
                          ? s_realloc(m_body.get(), static_cast<std::size_t>(capacity))
                          : nullptr;
        if (!grown)
            ExitOutOfMemory();
        m_body.release();
        m_body.reset(static_cast<char*>(grown));
        m_bodyCapacity = static_cast<int32_t>(capacity);
    }
    std::memcpy(m_body.get() + m_bodyLength, text, length);
    m_bodyLength += static_cast<int32_t>(length);
    m_body.get()[m_bodyLength] = '\0';
    return 0;
}

int CHtmlOut::Flush() {
    WriteCrLf(m_header);
    WriteClosingHeaders(m_language);
    WriteCrLf("\n", 1);
    if (m_body)
        WriteCrLf(m_body.get(), static_cast<std::size_t>(m_bodyLength));
    return 0;
}

int CHtmlOut::PrintError(const char* source, const char* message) {
    // Written piece by piece, with no text of its own to build: it runs when memory is short.
    WriteCrLf("Content-type: text/html\n");
    WriteClosingHeaders(m_language);
    WriteCrLf("\n");
    if (m_language != kDefaultLanguage) {
        WriteCrLf("<HTML lang=\"");
        WriteCrLf(LanguageTag(m_language));
        WriteCrLf("\">\n");
    }
    WriteCrLf("<HEAD>\n<TITLE>");
    WriteCrLf(m_programName);
    WriteCrLf(Text(Message::kErrorTitleEnd));
    // The body attributes and the banner are the published interface's; this program gives
    // neither, so the tag is "<BODY >" and no banner line is written.
    WriteCrLf("</TITLE>\n</HEAD>\n<BODY ");
    WriteCrLf(m_bodyAttributes);
    WriteCrLf(">\n");
    if (!m_banner.empty()) {
        WriteCrLf(m_banner);
        WriteCrLf("<BR>\n");
    }
    WriteCrLf("<HR>\n");
    WriteCrLf(source ? source : "CHtmlOut");
    WriteCrLf(" error message: ");
    WriteCrLf(message);
    WriteCrLf("<BR>\n<HR>\n");
    if (!m_banner.empty()) {
        WriteCrLf(m_banner);
        WriteCrLf("<BR>\n");
    }
    WriteCrLf("</BODY>\n</HTML>\n");
    return 0;
}

void CHtmlOut::ExitOutOfMemory() {
    PrintError(nullptr, Text(Message::kOutOfMemory));
    std::exit(1);
}
