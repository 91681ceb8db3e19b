#include "html/html_out.h"

// Placeholders until the page frame is built.
int CHtmlOut::PrintHead(const char*, int) {
    return 0;
}

int CHtmlOut::PrintFoot(const char*, const char*, const char*, const char*, const char*) {
    return 0;
}
