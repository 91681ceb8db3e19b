// Feeds any header to the Accept-Language reader and checks what the page relies on: it ends,
// answers one language of the table, and an element that is not a language range, or an empty
// one, changes nothing, wherever it stands; the language key, when it names a language, holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "html/accept_language.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "Accept-Language invariant broken: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string header(reinterpret_cast<const char*>(data), size);
    const Language chosen = PreferredLanguage(header);
    Check(static_cast<std::size_t>(chosen) < kLanguageCount, "a language of the table");
    Check(PreferredLanguage(header + ",\x01no range") == chosen, "a bad element after");
    Check(PreferredLanguage("en_US;q=1," + header) == chosen, "a bad element before");
    Check(PreferredLanguage("," + header + ",") == chosen, "empty elements");
    const std::string text = header.substr(0, header.find('\0'));
    Check(ChooseLanguage("", text.c_str()) == PreferredLanguage(text), "no key: the header");
    Check(ChooseLanguage("en", text.c_str()) == Language::kEnglish, "the key holds");
    Check(ChooseLanguage("ja", text.c_str()) == Language::kJapanese, "the key holds");
    return 0;
}
