#include "html/html_out.h"

// Placeholder until the form reader is built: no form fields.
int CHtmlOut::ReadForm() {
    return -1;
}

int CHtmlOut::ParseForm(const char*, char*) {
    return 0;
}

int CHtmlOut::HexDigit(int c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

int CHtmlOut::DisarmSsi(char*) {
    return 0;
}

const char* CHtmlOut::GetFormValue(const char*) const {
    return nullptr;
}
