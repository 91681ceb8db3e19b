#include <errno.h>
#include <iconv.h>

#include <cstddef>
#include <cstdint>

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

// The code page 932 form of each character of the first plane that the code page holds
// exactly, asked of iconv once per character and remembered: 0 not asked yet, kNoForm not held
// (or held only as a look-alike: U+00A5 as "\\", U+301C as U+FF5E's bytes; such a name would
// name another file when it goes back), else a single byte (below 0x100) or lead << 8 | trail.
// 128 KiB that the system gives as zero pages, touched only where asked.
constexpr std::uint16_t kNoForm = 0xFFFF;  // 0xFF is never a trail byte

std::uint16_t FormOf(char32_t c) {
    static std::uint16_t forms[0x10000];
    std::uint16_t& form = forms[c];
    if (form == 0) {
        std::string one;
        AppendUtf8(one, c);
        bool clean = false;
        const std::string bytes = Convert(TheConverters().ToText(), one, Reference, &clean);
        const bool exact = clean && (bytes.size() == 1 || bytes.size() == 2) &&
                           Convert(TheConverters().ToHost(), bytes, QuestionMark) == one;
        const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
        form = !exact              ? kNoForm
               : bytes.size() == 1 ? byte(0)
                                   : static_cast<std::uint16_t>(byte(0) << 8 | byte(1));
    }
    return form;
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
    // One character at a time from the remembered forms: a name costs no conversion call, and
    // a character that the code page holds only as a look-alike is never taken for it.
    std::string text;
    text.reserve(host.size() + 16);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(host.data());
    std::size_t left = host.size();
    while (left > 0) {
        if (p[0] < 0x80) {
            text += static_cast<char>(p[0]);
            ++p;
            --left;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(p, left);
        if (length == 0) {
            AppendReference(text, kStrayByteBase + p[0]);
            ++p;
            --left;
            continue;
        }
        const char32_t c = Utf8Decode(p, length);
        const std::uint16_t form = c < 0x10000 ? FormOf(c) : kNoForm;
        if (form == kNoForm) {
            AppendReference(text, c);
        } else {
            if (form > 0xFF)
                text += static_cast<char>(form >> 8);
            text += static_cast<char>(form & 0xFF);
        }
        p += length;
        left -= length;
    }
    return text;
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
    if (c < 0x80)
        return true;
    return c < 0x10000 && !(c >= 0xD800 && c <= 0xDFFF) && FormOf(c) != kNoForm;
}
