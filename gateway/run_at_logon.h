// The gateway's start at this user's logon, kept in the user's Run key of the registry.
// Windows: gateway/run_at_logon_win32.cpp.
#pragma once

#include <string>
#include <vector>

// The start at this user's logon: a value named `name` under the user's Run key whose command
// line is `program` with `args` (UTF-8, quoted by the C runtime's rules). `command` receives
// the command line written; Remove says whether there was a value to remove.
bool SetRunAtLogon(const std::string& name, const std::string& program,
                   const std::vector<std::string>& args, std::string& command);
bool RemoveRunAtLogon(const std::string& name, bool& existed);
