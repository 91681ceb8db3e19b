// The file-name matcher of the directory enumeration, the same on every platform.
#pragma once

#include <string>

// True when `name` matches `pattern`: "*" matches any run of bytes (none included), "?" one
// character (one or two bytes of code page 932), ASCII letters match without regard to case,
// every other byte exactly; "*.*" matches every name, names without a dot among them.
bool WildcardMatch(const std::string& pattern, const std::string& name);
