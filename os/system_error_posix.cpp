#include <errno.h>
#include <string.h>

#include <string>

#include "os/codepage.h"
#include "os/system_error.h"

std::string SystemErrorText(int code) {
    // The GNU strerror_r answers with its own text or one it wrote into the buffer.
    char buffer[256];
    const char* text = strerror_r(code, buffer, sizeof buffer);
    if (!text || !*text)
        return "error " + std::to_string(code);
    return TextFromHost(text);
}

bool IsNotFoundError(int code) {
    return code == ENOENT;
}

bool IsNotExecutableError(int code) {
    return code == EACCES || code == ENOEXEC;
}
