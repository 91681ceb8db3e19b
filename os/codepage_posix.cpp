#include <errno.h>
#include <iconv.h>

#include <cstddef>

#include "os/ascii.h"
#include "os/char_ref.h"
#include "os/codepage.h"
#include "os/cp932.h"

namespace {

// The two conversion descriptors, opened at first use and closed at process end. A descriptor
// carries shift state, so the program's single thread is the only user at any time.
class Converters {
public:
    Converters() : m_toHost(iconv_open("UTF-8", "CP932")), m_toText(iconv_open("CP932", "UTF-8")) {}
    ~Converters() {
        if (m_toHost != kClosed)
            iconv_close(m_toHost);
        if (m_toText != kClosed)
            iconv_close(m_toText);
    }
    Converters(const Converters&) = delete;
    Converters& operator=(const Converters&) = delete;

    iconv_t ToHost() const { return m_toHost; }
    iconv_t ToText() const { return m_toText; }
    static bool IsOpen(iconv_t cd) { return cd != kClosed; }

private:
    static inline const iconv_t kClosed = reinterpret_cast<iconv_t>(-1);
    iconv_t m_toHost;
    iconv_t m_toText;
};

const Converters& TheConverters() {
    static const Converters converters;
    return converters;
}

bool IsCp932Trail(unsigned char c) {
    return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

// Bytes of the code page 932 character at the start of [p, p + n) that iconv refused: a lead
// byte and its trail byte go together; anything else (a lone lead byte, a byte no character
// starts with) is one, so a following ASCII byte is kept.
std::size_t Cp932Skip(const unsigned char* p, std::size_t n) {
    return n >= 2 && IsCp932LeadByte(p[0]) && IsCp932Trail(p[1]) ? 2 : 1;
}

// What a conversion does with the character iconv refuses at the start of [p, p + n): appends
// what stands for it to `out` and returns how many bytes it spans (at least one).
using FailFunction = std::size_t (*)(const unsigned char* p, std::size_t n, std::string& out);

// Converts all of `in` with `cd`; each character iconv refuses goes through `fail`. Without a
// descriptor every non-ASCII byte becomes "?". `clean`, when given, tells whether nothing was
// refused.
std::string Convert(iconv_t cd, const std::string& in, FailFunction fail, bool* clean = nullptr) {
    std::string out;
    if (clean)
        *clean = true;
    if (!Converters::IsOpen(cd)) {
        out = in;
        for (char& c : out) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                c = '?';
                if (clean)
                    *clean = false;
            }
        }
        return out;
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Code page 932 to UTF-8 at most triples the length (a half-width katakana byte becomes
    // three), the other way never lengthens it but for references: one allocation is enough in
    // practice.
    out.resize(in.size() * 3 + 4);
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    std::size_t written = 0;
    while (srcLeft > 0) {
        char* dst = &out[written];
        std::size_t dstLeft = out.size() - written;
        std::size_t result = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        written = out.size() - dstLeft;
        if (result != static_cast<std::size_t>(-1))
            break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // EILSEQ, or EINVAL for a character cut at the end: what stands for it, and go on after.
        if (clean)
            *clean = false;
        out.resize(written);
        std::size_t n = fail(reinterpret_cast<const unsigned char*>(src), srcLeft, out);
        written = out.size();
        out.resize(written + srcLeft * 3 + 16);
        src += n;
        srcLeft -= n;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(written);
    return out;
}

// The character of the well-formed UTF-8 sequence of `length` bytes at `p`.
char32_t Utf8Decode(const unsigned char* p, std::size_t length) {
    if (length == 1)
        return p[0];
    char32_t c = p[0] & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (p[i] & 0x3F);
    return c;
}

// A code page 932 character that is none: one "?".
std::size_t QuestionMark(const unsigned char* p, std::size_t n, std::string& out) {
    out += '?';
    return Cp932Skip(p, n);
}

// A host character the code page lacks: its reference; a stray byte: its stand-in's.
std::size_t Reference(const unsigned char* p, std::size_t n, std::string& out) {
    const std::size_t length = Utf8SequenceLength(p, n);
    if (length == 0) {
        AppendReference(out, kStrayByteBase + p[0]);
        return 1;
    }
    AppendReference(out, Utf8Decode(p, length));
    return length;
}

// Code page 932 text without references to UTF-8.
std::string HostFromPlain(const std::string& text) {
    if (IsAsciiText(text.data(), text.size()))
        return text;
    return Convert(TheConverters().ToHost(), text, QuestionMark);
}

// A host text to code page 932 text, one character at a time: only a character that comes back
// as itself is taken in the code page's form. For texts in which iconv put a look-alike.
std::string TextFromHostByCharacter(const std::string& host) {
    std::string text;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(host.data());
    std::size_t left = host.size();
    while (left > 0) {
        const std::size_t length = Utf8SequenceLength(p, left);
        if (length == 0) {
            AppendReference(text, kStrayByteBase + p[0]);
            ++p;
            --left;
            continue;
        }
        const char32_t c = Utf8Decode(p, length);
        if (length == 1)
            text += static_cast<char>(c);
        else if (Cp932Holds(c))
            text += Convert(TheConverters().ToText(),
                            std::string(reinterpret_cast<const char*>(p), length), Reference);
        else
            AppendReference(text, c);
        p += length;
        left -= length;
    }
    return text;
}

}  // namespace

std::string HostFromText(const std::string& text) {
    if (text.find('&') == std::string::npos)
        return HostFromPlain(text);
    std::string host;
    SplitReferences(
        text.data(), text.size(),
        [&host](const char* p, std::size_t n) { host += HostFromPlain(std::string(p, n)); },
        [&host](char32_t c) {
            if (IsStrayByte(c))
                host += static_cast<char>(c - kStrayByteBase);
            else
                AppendUtf8(host, c);
        });
    return host;
}

std::string TextFromHost(const std::string& host) {
    if (IsAsciiText(host.data(), host.size()))
        return host;
    std::string text = Convert(TheConverters().ToText(), host, Reference);
    // iconv also takes some characters that code page 932 lacks and puts a look-alike in their
    // place (U+00A5 as "\", U+301C as U+FF5E's bytes, ...). Such a name would name another file
    // when it goes back to the file system, so those go one character at a time. The common
    // case, where every character comes back unchanged, costs one more conversion.
    if (HostFromText(text) == host)
        return text;
    return TextFromHostByCharacter(host);
}

std::string Utf8FromText(const std::string& text) {
    return HostFromText(text);
}

std::string TextFromUtf8(const std::string& utf8) {
    return TextFromHost(utf8);
}

bool IsCp932Text(const std::string& text) {
    if (IsAsciiText(text.data(), text.size()))
        return true;
    bool clean = false;
    Convert(TheConverters().ToHost(), text, QuestionMark, &clean);
    return clean;
}

bool Cp932HoldsExactly(char32_t c) {
    std::string one;
    AppendUtf8(one, c);
    bool clean = false;
    const std::string converted = Convert(TheConverters().ToText(), one, Reference, &clean);
    return clean && Convert(TheConverters().ToHost(), converted, QuestionMark) == one;
}
