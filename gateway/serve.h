// The gateway's program: its command line, the checks before it serves, and the serving.
#pragma once

#include <string>
#include <vector>

// Runs tunlet-serve with `args` (UTF-8, without the program's name). Returns the exit status:
// 0 after --help, --uninstall; 1 for a refusal (said in one line on standard error); 2 for a
// command line that cannot be read. Serving itself does not return while the service runs.
int GatewayMain(const std::vector<std::string>& args);
