#include "app/control_page.h"

#include "app/program.h"

// Placeholder until the control page is built: an empty framed page.
int ShowPage() {
    g_html.Flush();
    return 0;
}

std::string& AppendSeparator(std::string& path) {
    return path;
}
