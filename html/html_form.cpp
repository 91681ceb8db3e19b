#include <charconv>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "html/html_out.h"
#include "os/ascii.h"

namespace {

// Results of ReadForm besides the pair count.
constexpr int kNoLength = -1;
constexpr int kNegativeLength = -2;
constexpr int kNoMemory = -3;

enum class LengthParse { kValue, kNegative, kTooLarge };

// Reads CONTENT_LENGTH as strtol would (white space, a sign, decimal digits up to the first
// other byte; no digits reads as 0), but without overflow: a value beyond int is kTooLarge, a
// negative one of any size kNegative. The classification follows no locale.
LengthParse ParseContentLength(const char* text, int& length) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // The digits up to the first other byte (std::from_chars takes no sign and no blank, and
    // leaves `value` at 0 when no digit comes).
    unsigned long long value = 0;
    const std::from_chars_result read = std::from_chars(p, p + std::strlen(p), value);
    const bool tooLarge = read.ec == std::errc::result_out_of_range || value > INT_MAX;
    if (negative && (tooLarge || value != 0))
        return LengthParse::kNegative;
    if (tooLarge)
        return LengthParse::kTooLarge;
    length = static_cast<int>(value);
    return LengthParse::kValue;
}

// Reads at most `length` raw bytes of standard input into `buffer`, stopping early at end of
// input or on an error. Never reads past the announced length, so a server that keeps the pipe
// open cannot make the read wait. Returns the number of bytes read.
std::size_t ReadBody(char* buffer, std::size_t length) {
    std::size_t total = 0;
    while (total < length) {
        std::size_t n = std::fread(buffer + total, 1, length - total, stdin);
        if (n == 0)
            break;
        total += n;
    }
    return total;
}

// Turns every CR LF pair of `buffer` into LF in place, as a text stream delivers it; a lone CR
// stays. Returns the new length.
std::size_t JoinLineEnds(char* buffer, std::size_t length) {
    std::size_t out = 0;
    for (std::size_t in = 0; in < length; ++in) {
        if (buffer[in] == '\r' && in + 1 < length && buffer[in + 1] == '\n')
            continue;
        buffer[out++] = buffer[in];
    }
    return out;
}

// The announced body length, by CONTENT_LENGTH: false when it is not set; `parse` says how it
// reads.
bool AnnouncedLength(LengthParse& parse, int& length) {
    const char* text = std::getenv("CONTENT_LENGTH");
    if (!text)
        return false;
    parse = ParseContentLength(text, length);
    return true;
}

// How many bytes of the announced body to take in, at most `bound`: false when no body is
// announced (or a negative length, which names none).
bool BytesToTake(std::size_t bound, std::size_t& left) {
    LengthParse parse = LengthParse::kValue;
    int length = 0;
    if (!AnnouncedLength(parse, length) || parse == LengthParse::kNegative)
        return false;
    left = parse == LengthParse::kTooLarge || static_cast<std::size_t>(length) > bound
               ? bound
               : static_cast<std::size_t>(length);
    return true;
}

// Reads and drops up to `left` bytes of standard input, in pieces of `buffer`, until its end.
template <std::size_t N>
void DropInput(std::size_t left, char (&buffer)[N]) {
    while (left > 0) {
        const std::size_t n = std::fread(buffer, 1, left < N ? left : N, stdin);
        if (n == 0)
            break;
        left -= n;
    }
}

}  // namespace

bool CHtmlOut::BodyTooLarge() {
    LengthParse parse = LengthParse::kValue;
    int length = 0;
    if (!AnnouncedLength(parse, length))
        return false;
    return parse == LengthParse::kTooLarge ||
           (parse == LengthParse::kValue && length > kMaxBodyBytes);
}

void CHtmlOut::DrainBody() {
    std::size_t left = 0;
    if (!BytesToTake(static_cast<std::size_t>(kMaxBodyBytes), left))
        return;
    char buffer[4096];
    DropInput(left, buffer);
}

void CHtmlOut::DrainRefusedBody() {
    std::size_t left = 0;
    if (!BytesToTake(static_cast<std::size_t>(kMaxDrainBytes), left))
        return;
    // A client that stops sending would hold the process for as long as the server lets it:
    // at the deadline the process ends, its answer already out.
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::thread deadline([&] {
        std::unique_lock<std::mutex> hold(lock);
        if (!finished.wait_for(hold, std::chrono::seconds(kDrainSeconds), [&] { return done; }))
            std::_Exit(0);
    });
    char buffer[16384];
    DropInput(left, buffer);
    {
        std::lock_guard<std::mutex> hold(lock);
        done = true;
    }
    finished.notify_one();
    deadline.join();
}

int CHtmlOut::ReadForm() {
    const char* text = std::getenv("CONTENT_LENGTH");
    if (!text)
        return kNoLength;
    int length = 0;
    switch (ParseContentLength(text, length)) {
        case LengthParse::kNegative:
            return kNegativeLength;
        case LengthParse::kTooLarge:
            return kNoMemory;
        case LengthParse::kValue:
            break;
    }
    if (length > kMaxBodyBytes)
        return kNoMemory;
    if (length == 0) {
        m_formCount = 0;
        return 0;
    }
    const std::size_t size = static_cast<std::size_t>(length) + 1;
    std::unique_ptr<char, FreeDeleter> input(static_cast<char*>(s_realloc(nullptr, size)));
    if (!input)
        return kNoMemory;
    std::unique_ptr<char, FreeDeleter> decode(static_cast<char*>(s_realloc(nullptr, size)));
    if (!decode)
        return kNoMemory;

    std::size_t got = ReadBody(input.get(), static_cast<std::size_t>(length));
    got = JoinLineEnds(input.get(), got);
    input.get()[got] = '\0';

    m_decode.reset(decode.release());
    const int count = ParseForm(input.get(), m_decode.get());
    // Values lie in m_decode, which this object owns, so they may be changed here.
    for (int i = 0; i < count; ++i) DisarmSsi(const_cast<char*>(m_formValue[i]));
    return count;
}

int CHtmlOut::ParseForm(const char* body, char* decodeBuffer) {
    enum class State { kBetween, kName, kValue };
    State state = State::kBetween;
    int count = 0;
    const char* name = nullptr;
    char* out = decodeBuffer;
    const char* p = body;
    while (*p) {
        const char c = *p;
        // Separators are tested on the raw byte, so a byte that "%" or "+" produces never ends
        // a name or a value.
        if (state == State::kBetween) {
            if (count == kMaxFormPairs)
                break;
            name = out;
            state = State::kName;
        } else if (state == State::kName && c == '=') {
            *out++ = '\0';
            m_formName[count] = name;
            m_formValue[count] = out;
            ++count;
            state = State::kValue;
            ++p;
            continue;
        } else if (state == State::kValue && c == '&') {
            *out++ = '\0';
            state = State::kBetween;
            ++p;
            continue;
        }
        ++p;
        if (c == '+') {
            *out++ = ' ';
        } else if (c == '%') {
            *out++ = DecodeEscape(p);
        } else {
            *out++ = c;
        }
    }
    *out = '\0';

    // Runs of two or more consecutive equal names become name0, name1, ... whatever the
    // length of the name.
    for (int i = 0; i + 1 < count;) {
        int end = i + 1;
        while (end < count && std::strcmp(m_formName[end], m_formName[i]) == 0) ++end;
        if (end - i < 2) {
            ++i;
            continue;
        }
        const std::string base = m_formName[i];
        for (int k = i; k < end; ++k) {
            m_numberedName[k] = base + std::to_string(k - i);
            m_formName[k] = m_numberedName[k].c_str();
        }
        i = end;
    }
    m_formCount = count;
    return count;
}

int CHtmlOut::HexDigit(int c) {
    const int value = HexDigitValue(c);
    return value < 0 ? 0 : value;
}

char CHtmlOut::DecodeEscape(const char*& p) {
    int high = 0;
    int low = 0;
    if (*p) {
        high = HexDigit(static_cast<unsigned char>(*p++));
        if (*p)
            low = HexDigit(static_cast<unsigned char>(*p++));
    }
    return static_cast<char>(high * 16 + low);
}

int CHtmlOut::DisarmSsi(char* text) {
    static const char kOpener[] = "<!--#";
    int turned = 0;
    // Turning the "#" into a blank cannot form an opener before the one found, so the search
    // goes on from there rather than from the start: the same result in one pass.
    for (char* hit = std::strstr(text, kOpener); hit; hit = std::strstr(hit, kOpener)) {
        hit[4] = ' ';
        turned = 1;
    }
    return turned;
}

const char* CHtmlOut::GetFormValue(const char* name) const {
    for (int i = 0; i < m_formCount; ++i) {
        if (std::strcmp(m_formName[i], name) == 0)
            return m_formValue[i];
    }
    return nullptr;
}
