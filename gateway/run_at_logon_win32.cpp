/*
 * Writes and removes the command line that Windows runs when this user logs on. Both functions
 * open the current user's Run key with the right to set values only, act on one named value and
 * let RegistryKey close the key on every return. Being under HKEY_CURRENT_USER, it needs no
 * administrator.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "gateway/run_at_logon.h"
#include "os/codepage.h"
#include "os/command_line.h"
#include "os/unique_handle.h"

namespace {

struct KeyCloser {
    static HKEY None() { return nullptr; }
    static bool Close(HKEY key) { return RegCloseKey(key) == ERROR_SUCCESS; }
};
using RegistryKey = UniqueHandle<HKEY, KeyCloser>;

const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

}  // namespace

bool SetRunAtLogon(const std::string& name, const std::string& program,
                   const std::vector<std::string>& args, std::string& command) {
    std::vector<std::wstring> words;
    words.push_back(WideFromUtf8(program));
    for (const std::string& arg : args) words.push_back(WideFromUtf8(arg));
    // The program's path is quoted even without a blank, as the shell reads a Run value.
    std::wstring line = L"\"" + words[0] + L"\"";
    // The program is already in `line`; left in `words`, it would be passed again as the first
    // argument.
    words.erase(words.begin());
    if (!words.empty())
        line += L" " + MakeCommandLine(words);
    HKEY opened = nullptr;
    // Creates the key if it is absent and opens it otherwise; a value of the same name is then
    // replaced.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    RegistryKey key(opened);
    // REG_SZ data is measured in bytes with its ending NUL: 10 characters take 22.
    const DWORD bytes = static_cast<DWORD>((line.size() + 1) * sizeof(wchar_t));
    if (RegSetValueExW(key.Get(), WideFromUtf8(name).c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(line.c_str()), bytes) != ERROR_SUCCESS) {
        return false;
    }
    command = Utf8FromWide(line);
    return true;
}

bool RemoveRunAtLogon(const std::string& name, bool& existed) {
    existed = false;
    HKEY opened = nullptr;
    // A missing key, like a missing value below, counts as success with `existed` false.
    const LONG open = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &opened);
    if (open == ERROR_FILE_NOT_FOUND)
        return true;
    if (open != ERROR_SUCCESS)
        return false;
    RegistryKey key(opened);
    const LONG removed = RegDeleteValueW(key.Get(), WideFromUtf8(name).c_str());
    if (removed == ERROR_FILE_NOT_FOUND)
        return true;
    existed = removed == ERROR_SUCCESS;
    return existed;
}
