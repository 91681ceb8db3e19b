// clang-format off
#include <windows.h>
#include <lmcons.h>
// clang-format on

#include <string>

#include "gateway/computer_and_user.h"
#include "os/codepage.h"

std::string ComputerName() {
    wchar_t name[256];
    DWORD size = 256;
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size))
        return std::string();
    return Utf8FromWide(std::wstring(name, size));
}

std::string UserName() {
    wchar_t name[UNLEN + 1];
    DWORD size = UNLEN + 1;
    if (!GetUserNameW(name, &size) || size == 0)
        return std::string();
    return Utf8FromWide(std::wstring(name, size - 1));
}

std::string UserLogonName() {
    wchar_t domain[256];
    const DWORD length = GetEnvironmentVariableW(L"USERDOMAIN", domain, 256);
    const std::string user = UserName();
    if (length == 0 || length >= 256)
        return user;
    return Utf8FromWide(std::wstring(domain, length)) + "\\" + user;
}
