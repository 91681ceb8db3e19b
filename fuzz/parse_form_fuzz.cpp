// Feeds any body to the form decoder and checks what its callers rely on: no crash, no write
// past a decode buffer of body length + 1, at most 32 pairs, every name and value a whole text
// inside the decode buffer (or, for a numbered name, in the object's own text), pairs in body
// order, runs of equal names numbered, and no server-side include opener left after disarming.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "html/html_out.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "form decoder invariant broken: %s\n", what);
        std::abort();
    }
}

// True when `text` starts in [begin, end) and its terminator lies there too.
bool WholeInside(const char* text, const char* begin, const char* end) {
    if (text < begin || text >= end)
        return false;
    return std::memchr(text, '\0', static_cast<std::size_t>(end - text)) != nullptr;
}

bool EndsInDigit(const char* text) {
    const std::size_t n = std::strlen(text);
    return n > 0 && text[n - 1] >= '0' && text[n - 1] <= '9';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // ReadForm hands over a NUL-terminated body, so the decoder sees it up to its first NUL.
    const std::string body(reinterpret_cast<const char*>(data), size);
    const std::size_t length = std::strlen(body.c_str());
    // Exactly length + 1 bytes: AddressSanitizer reports a write past them.
    std::unique_ptr<char[]> decode(new char[length + 1]);
    const char* begin = decode.get();
    const char* end = begin + length + 1;

    CHtmlOut html;
    const int count = html.ParseForm(body.c_str(), decode.get());
    Check(count >= 0 && count <= CHtmlOut::kMaxFormPairs, "at most 32 pairs");
    Check(count == html.FormPairCount(), "the table holds the count returned");
    std::size_t equals = 0;
    for (std::size_t i = 0; i < length; ++i) equals += body[i] == '=';
    Check(static_cast<std::size_t>(count) <= equals, "every pair was opened by a raw \"=\"");

    const char* previousValue = nullptr;
    for (int i = 0; i < count; ++i) {
        const char* name = html.FormName(i);
        const char* value = html.FormValue(i);
        Check(WholeInside(value, begin, end), "value inside the decode buffer");
        Check(previousValue == nullptr || value > previousValue, "pairs in body order");
        previousValue = value;
        const bool numbered = !WholeInside(name, begin, end);
        if (numbered) {
            Check(!WholeInside(name, body.c_str(), body.c_str() + length + 1),
                  "a name never points into the body");
            Check(EndsInDigit(name), "a numbered name ends in its number");
            const bool neighbour =
                (i > 0 && !WholeInside(html.FormName(i - 1), begin, end)) ||
                (i + 1 < count && !WholeInside(html.FormName(i + 1), begin, end));
            Check(neighbour, "a numbered name stands in a run of at least two");
        } else {
            Check(name < value, "a name comes before its value");
            if (i + 1 < count && WholeInside(html.FormName(i + 1), begin, end)) {
                Check(std::strcmp(name, html.FormName(i + 1)) != 0,
                      "equal consecutive names are numbered");
            }
        }
    }

    for (int i = 0; i < count; ++i) {
        // The values lie in our own decode buffer, so disarming them in place is allowed.
        char* value = const_cast<char*>(html.FormValue(i));
        const std::size_t before = std::strlen(value);
        CHtmlOut::DisarmSsi(value);
        Check(std::strlen(value) == before, "disarming keeps the length");
        Check(std::strstr(value, "<!--#") == nullptr, "no opener left after disarming");
    }
    for (int i = 0; i < count; ++i) {
        int first = 0;
        while (std::strcmp(html.FormName(first), html.FormName(i)) != 0) ++first;
        Check(html.GetFormValue(html.FormName(i)) == html.FormValue(first),
              "GetFormValue answers the first pair of that name");
    }
    return 0;
}
