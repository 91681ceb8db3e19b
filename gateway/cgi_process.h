// One run of the CGI program for one request: its start, its input and output through pipes,
// its deadline. Windows: gateway/cgi_process_win32.cpp, starting it through os/process_start.h.
#pragma once

#include <string>
#include <vector>

#include "gateway/answer.h"
#include "gateway/cgi_response.h"

// Runs `program` (a full path) in `folder` with `args` (code page 932 words, each one argument
// by the C runtime's rules), an environment of the gateway's own minus a request's variables
// (os/request_variables.h), plus `variables` (code page 932), and `body` on its standard input. Its
// standard output is gathered up to kOutputBound bytes; its standard error goes nowhere. The run is
// ended after `timeoutMilliseconds`. Nothing of the gateway's is inherited but the two pipes. A
// start that fails for lack of the system's resources is tried once more.
CgiRunResult RunCgiProgram(const std::string& program, const std::string& folder,
                           const std::vector<std::string>& args, const HeaderList& variables,
                           const std::string& body, int timeoutMilliseconds);
