#include <errno.h>
#include <iconv.h>

#include <cstddef>

#include "os/ascii.h"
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

// Length of the well-formed UTF-8 sequence at the start of [p, p + n), or 0 when there is none
// (a stray byte, an overlong form, a surrogate, a value beyond U+10FFFF, a cut sequence).
std::size_t Utf8Length(const unsigned char* p, std::size_t n) {
    unsigned char c = p[0];
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0;
        if (c == 0xED)
            high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        if (c == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (n < length || p[1] < low || p[1] > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    }
    return length;
}

using SkipFunction = std::size_t (*)(const unsigned char*, std::size_t);

// Converts all of `in` with `cd`; each character iconv refuses becomes "?", `skip` telling how
// many bytes it spans. Without a descriptor every non-ASCII byte becomes "?".
std::string Convert(iconv_t cd, const std::string& in, SkipFunction skip) {
    std::string out;
    if (!Converters::IsOpen(cd)) {
        out = in;
        for (char& c : out) {
            if (static_cast<unsigned char>(c) >= 0x80)
                c = '?';
        }
        return out;
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Code page 932 to UTF-8 at most triples the length (a half-width katakana byte becomes
    // three), the other way never lengthens it: one allocation is enough in practice.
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
        // EILSEQ, or EINVAL for a character cut at the end: one "?" and go on after it.
        if (out.size() - written < 1)
            out.resize(out.size() * 2);
        out[written++] = '?';
        std::size_t n = skip(reinterpret_cast<const unsigned char*>(src), srcLeft);
        src += n;
        srcLeft -= n;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(written);
    return out;
}

std::size_t Utf8Skip(const unsigned char* p, std::size_t n) {
    std::size_t length = Utf8Length(p, n);
    return length ? length : 1;
}

}  // namespace

std::string HostFromText(const std::string& text) {
    if (IsAsciiText(text.data(), text.size()))
        return text;
    return Convert(TheConverters().ToHost(), text, Cp932Skip);
}

std::string TextFromHost(const std::string& host) {
    if (IsAsciiText(host.data(), host.size()))
        return host;
    const Converters& converters = TheConverters();
    std::string text = Convert(converters.ToText(), host, Utf8Skip);
    // iconv also takes some characters that code page 932 lacks and puts a look-alike in their
    // place (U+00A5 as "\", U+301C as U+FF5E's bytes, ...). Such a name would name another file
    // when it goes back to the file system, so it counts as unconvertible. The common case, where
    // every character comes back unchanged, costs one more conversion.
    if (Convert(converters.ToHost(), text, Cp932Skip) == host)
        return text;
    text.clear();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(host.data());
    std::size_t left = host.size();
    while (left > 0) {
        std::size_t length = Utf8Length(p, left);
        if (length == 0) {
            text += '?';
            ++p;
            --left;
            continue;
        }
        std::string one(reinterpret_cast<const char*>(p), length);
        std::string converted = length == 1 ? one : Convert(converters.ToText(), one, Utf8Skip);
        bool exact = length == 1 || Convert(converters.ToHost(), converted, Cp932Skip) == one;
        text += exact ? converted : std::string("?");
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
