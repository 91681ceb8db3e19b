// The names of this computer and of the user the gateway runs as, for its lines and its
// password file. Windows: gateway/computer_and_user_win32.cpp; names are UTF-8.
#pragma once

#include <string>

// This computer's name, and the user's name ("name") and logon name ("DOMAIN\name").
std::string ComputerName();
std::string UserName();
std::string UserLogonName();
