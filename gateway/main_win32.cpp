#include <string>
#include <vector>

#include "gateway/serve.h"
#include "os/codepage.h"

// The wide command line, so that a folder's name arrives whole on any Windows locale.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(Utf8FromWide(argv[i]));
    return GatewayMain(args);
}
