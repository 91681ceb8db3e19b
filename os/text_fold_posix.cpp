#include <utf8proc.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "os/ascii.h"
#include "os/text_fold.h"

namespace {

struct FreeDeleter {
    void operator()(utf8proc_uint8_t* p) const { std::free(p); }
};

}  // namespace

void AppendFolded(std::string& folded, std::string_view utf8) {
    // Most names of a library are ASCII, and there every step but the case fold changes
    // nothing: they are folded here without a library call.
    if (IsAsciiText(utf8.data(), utf8.size())) {
        AppendLoweredAscii(folded, utf8);
        return;
    }
    utf8proc_uint8_t* mapped = nullptr;
    const utf8proc_ssize_t length = utf8proc_map(
        reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()),
        static_cast<utf8proc_ssize_t>(utf8.size()), &mapped,
        static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPAT | UTF8PROC_COMPOSE |
                                       UTF8PROC_CASEFOLD | UTF8PROC_STRIPMARK | UTF8PROC_IGNORE |
                                       UTF8PROC_LUMP));
    const std::unique_ptr<utf8proc_uint8_t, FreeDeleter> owned(mapped);
    if (length == UTF8PROC_ERROR_NOMEM)
        throw std::bad_alloc();
    if (length < 0) {
        // Ill-formed UTF-8 or a character it does not know: only what is certain.
        AppendLoweredAscii(folded, utf8);
        return;
    }
    folded.append(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(length));
}
