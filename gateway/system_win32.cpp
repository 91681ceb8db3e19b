// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <bcrypt.h>
#include <iphlpapi.h>
#include <netioapi.h>
#include <aclapi.h>
#include <lmcons.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "gateway/system.h"
#include "os/codepage.h"
#include "os/handles_win32.h"
#include "os/known_folder_win32.h"
#include "os/command_line.h"

namespace {

// Registry keys are closed by RegCloseKey, not CloseHandle, so they need a closer of their own.
struct KeyCloser {
    static HKEY None() { return nullptr; }
    static bool Close(HKEY key) { return RegCloseKey(key) == ERROR_SUCCESS; }
};
using RegistryKey = UniqueHandle<HKEY, KeyCloser>;

// An algorithm provider also has its own closing call, which reports an NTSTATUS instead of a
// BOOL.
struct AlgorithmCloser {
    static BCRYPT_ALG_HANDLE None() { return nullptr; }
    static bool Close(BCRYPT_ALG_HANDLE algorithm) {
        return BCRYPT_SUCCESS(BCryptCloseAlgorithmProvider(algorithm, 0));
    }
};
using Algorithm = UniqueHandle<BCRYPT_ALG_HANDLE, AlgorithmCloser>;

// Relative to HKEY_CURRENT_USER, which a user may write without administrator rights. The messages
// in serve.cpp spell the same key out, so the two must change together.
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The bytes of an IN_ADDR lie in network order, so reading them one by one gives the dotted order
// on any processor.
std::string AddressText(const IN_ADDR& address) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&address);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

// This machine's IPv4 addresses, each with its interface's number.
std::vector<std::pair<NET_IFINDEX, std::string>> MachineAddresses() {
    std::vector<std::pair<NET_IFINDEX, std::string>> addresses;
    PMIB_UNICASTIPADDRESS_TABLE table = nullptr;
    // A failure gives an empty list, which callers cannot tell from a machine without addresses:
    // IsMachineAddress then says false for everything.
    if (GetUnicastIpAddressTable(AF_INET, &table) != NO_ERROR)
        return addresses;
    for (ULONG i = 0; i < table->NumEntries; ++i) {
        const MIB_UNICASTIPADDRESS_ROW& row = table->Table[i];
        if (row.Address.si_family == AF_INET)
            addresses.emplace_back(row.InterfaceIndex, AddressText(row.Address.Ipv4.sin_addr));
    }
    // The table is allocated by the system, and must go back through its own call once the rows
    // are copied out.
    FreeMibTable(table);
    return addresses;
}

}  // namespace

// Leaves `key` untouched unless the derivation succeeds. The same password, salt and iterations
// give the same 32 bytes, which is how a stored hash is checked.
bool DerivePbkdf2Sha256(const std::string& password, const std::string& salt,
                        unsigned long iterations, std::string& key) {
    BCRYPT_ALG_HANDLE opened = nullptr;
    // The HMAC flag is needed: PBKDF2 is built on the keyed form of SHA-256, and the derivation
    // refuses a provider opened without it.
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                    BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
        return false;
    }
    // Owns the provider from here on, so each return below closes it.
    Algorithm algorithm(opened);
    unsigned char derived[32];
    // CNG takes no null pointer for an empty password or salt.
    unsigned char none = 0;
    const NTSTATUS status = BCryptDeriveKeyPBKDF2(
        algorithm.Get(),
        password.empty() ? &none
                         : reinterpret_cast<unsigned char*>(const_cast<char*>(password.data())),
        static_cast<ULONG>(password.size()),
        salt.empty() ? &none : reinterpret_cast<unsigned char*>(const_cast<char*>(salt.data())),
        static_cast<ULONG>(salt.size()), iterations, derived, sizeof derived, 0);
    if (!BCRYPT_SUCCESS(status))
        return false;
    key.assign(reinterpret_cast<const char*>(derived), sizeof derived);
    return true;
}

bool SystemRandom(std::size_t count, std::string& bytes) {
    // The length is set before the system is asked, so a full-length string is no sign of success:
    // after false the bytes must not be used.
    bytes.assign(count, '\0');
    if (count == 0)
        return true;
    // The null algorithm handle is allowed only together with the flag that picks the system's
    // preferred generator.
    return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<unsigned char*>(&bytes[0]),
                                          static_cast<ULONG>(count),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

bool BestRouteSourceAddress(std::string& address) {
    // A public address stands for "the internet": only the routing table is asked.
    SOCKADDR_INET destination = {};
    destination.Ipv4.sin_family = AF_INET;
    // 192.0.2.1, of the block set aside for documentation (RFC 5737): no one's address.
    const unsigned char kPublicAddress[4] = {192, 0, 2, 1};
    std::memcpy(&destination.Ipv4.sin_addr, kPublicAddress, sizeof kPublicAddress);
    MIB_IPFORWARD_ROW2 route = {};
    SOCKADDR_INET source = {};
    if (GetBestRoute2(nullptr, 0, nullptr, &destination, 0, &route, &source) == NO_ERROR &&
        source.si_family == AF_INET) {
        address = AddressText(source.Ipv4.sin_addr);
        return address != "0.0.0.0";
    }
    // Where the system picks no source itself (Wine), the route's interface has it: its own
    // address that is not a loopback one.
    MIB_IPFORWARDROW best = {};
    if (GetBestRoute(destination.Ipv4.sin_addr.s_addr, 0, &best) != NO_ERROR)
        return false;
    for (const auto& own : MachineAddresses()) {
        if (own.first == best.dwForwardIfIndex && own.second.compare(0, 4, "127.") != 0 &&
            own.second != "0.0.0.0") {
            address = own.second;
            return true;
        }
    }
    return false;
}

bool IsMachineAddress(const std::string& address) {
    for (const auto& own : MachineAddresses()) {
        if (own.second == address)
            return true;
    }
    return false;
}

std::string ComputerName() {
    wchar_t name[256];
    DWORD size = 256;
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size))
        return std::string();
    // On success this call leaves the length without the terminator in `size`, unlike GetUserNameW
    // below.
    return Utf8FromWide(std::wstring(name, size));
}

std::string UserName() {
    wchar_t name[UNLEN + 1];
    DWORD size = UNLEN + 1;
    if (!GetUserNameW(name, &size) || size == 0)
        return std::string();
    // Here the size counts the terminator: "me" comes back as 3, and without the subtraction the
    // name would carry a zero character into the password file and the messages.
    return Utf8FromWide(std::wstring(name, size - 1));
}

std::string UserLogonName() {
    wchar_t domain[256];
    const DWORD length = GetEnvironmentVariableW(L"USERDOMAIN", domain, 256);
    const std::string user = UserName();
    // 0 means the variable is not set, and 256 or more that it did not fit, in which case the
    // buffer holds nothing to use. The bare user name is returned then.
    if (length == 0 || length >= 256)
        return user;
    return Utf8FromWide(std::wstring(domain, length)) + "\\" + user;
}

// The system does not say how long the path is, so the buffer grows until it fits. A result as
// long as the buffer means the path was cut, and the size doubles from 260 through 520 and on to
// 33280, after which it gives up with an empty string.
std::string ProgramPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0)
            return std::string();
        if (length < path.size()) {
            path.resize(length);
            return Utf8FromWide(path);
        }
        if (path.size() >= 32768)
            return std::string();
        path.resize(path.size() * 2);
    }
}

// Cuts the last part off without asking the disk. "C:\apps\x.exe" gives "C:\apps", and a bare
// "x.exe" gives ".", the current folder.
std::string FolderOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos)
        return std::string(".");
    // A file in the root keeps its separator: "C:\x.exe" gives "C:\", because "C:" alone means the
    // current folder of that drive.
    if (separator == 2 && path[1] == ':')
        return path.substr(0, 3);
    return path.substr(0, separator);
}

std::string AbsoluteFolderPath(const std::string& path) {
    const std::wstring wide = WideFromUtf8(path);
    if (wide.empty())
        return std::string();
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return std::string();
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), needed, &full[0], nullptr);
    // The first call counts the terminator and the second does not, so a good length is below
    // `needed`. A larger one means the path grew between the calls, for example because the
    // current folder changed.
    if (length == 0 || length >= needed)
        return std::string();
    full.resize(length);
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::string();
    // "C:\site\" becomes "C:\site", but the three characters of "C:\" stay, since a root without
    // its separator is another folder.
    if (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/'))
        full.pop_back();
    return Utf8FromWide(full);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    // Roots come here with their separator, so "C:\" and "a.txt" give "C:\a.txt" and not a doubled
    // one.
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        return folder + name;
    return folder + "\\" + name;
}

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(WideFromUtf8(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// `contents` is complete only after kRead; the other results may leave it as it was or partly
// filled.
ReadResult ReadSmallFile(const std::string& path, std::size_t bound, std::string& contents) {
    // Sharing for reading only makes the open fail while another process has the file open for
    // writing. That counts as kUnreadable, so a file half written by another start is not taken
    // for a damaged one.
    FileHandle file(CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        const DWORD error = GetLastError();
        // A missing folder on the way counts as a missing file, too.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? ReadResult::kMissing
                   : ReadResult::kUnreadable;
    }
    contents.clear();
    char buffer[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr))
            return ReadResult::kUnreadable;
        if (got == 0)
            return ReadResult::kRead;
        contents.append(buffer, got);
        // Checked after each block, so memory stays within `bound` plus one buffer. With a bound
        // of 4096, a file of exactly 4096 bytes is read and one of 4097 is too large.
        if (contents.size() > bound)
            return ReadResult::kTooLarge;
    }
}

bool CreatePrivateFile(const std::string& path, const std::string& contents) {
    const std::wstring wide = WideFromUtf8(path);
    // Only the user (and the system) may open it: a protected ACL of the owner alone.
    SECURITY_ATTRIBUTES* attributes = nullptr;
    // This points to the descriptor, which points to the list in aclBuffer. The system reads them
    // when the file is created, so all three must live until CreateFileW has returned.
    SECURITY_ATTRIBUTES owned = {};
    SECURITY_DESCRIPTOR descriptor;
    char aclBuffer[256];
    PACL acl = reinterpret_cast<PACL>(aclBuffer);
    HANDLE token = nullptr;
    char userBuffer[256];
    DWORD userSize = 0;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        if (GetTokenInformation(token, TokenUser, userBuffer, sizeof userBuffer, &userSize) &&
            InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION) &&
            AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL,
                                reinterpret_cast<TOKEN_USER*>(userBuffer)->User.Sid) &&
            InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
            SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
            SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
            owned.nLength = sizeof owned;
            owned.lpSecurityDescriptor = &descriptor;
            attributes = &owned;
        }
        CloseHandle(token);
    }
    FileHandle file(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, attributes, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    // Returns without deleting: CREATE_NEW also fails when the file exists, and that file is not
    // this call's to remove.
    if (!file.Valid())
        return false;
    DWORD written = 0;
    bool ok = WriteFile(file.Get(), contents.data(), static_cast<DWORD>(contents.size()), &written,
                        nullptr) &&
              written == contents.size() && FlushFileBuffers(file.Get());
    // Closed even when the writing failed, and before the deletion: the file is open without any
    // sharing, so DeleteFileW would fail while the handle is held.
    ok = file.Close() && ok;
    if (!ok)
        DeleteFileW(wide.c_str());
    return ok;
}

// Writes the value anew each time, replacing one of the same name. `command` is filled only on
// success.
bool SetRunAtLogon(const std::string& name, const std::string& program,
                   const std::vector<std::string>& args, std::string& command) {
    std::vector<std::wstring> words;
    words.push_back(WideFromUtf8(program));
    for (const std::string& arg : args) words.push_back(WideFromUtf8(arg));
    // The program's path is quoted even without a blank, as the shell reads a Run value.
    std::wstring line = L"\"" + words[0] + L"\"";
    // The path is already in the line, so only the arguments go through the quoting. The program
    // "C:\a\b.exe" with the argument "x y" becomes "C:\a\b.exe" "x y".
    words.erase(words.begin());
    if (!words.empty())
        line += L" " + MakeCommandLine(words);
    HKEY opened = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    RegistryKey key(opened);
    // The registry counts bytes, and a REG_SZ value includes its terminator: a line of 10
    // characters takes 22 bytes.
    const DWORD bytes = static_cast<DWORD>((line.size() + 1) * sizeof(wchar_t));
    if (RegSetValueExW(key.Get(), WideFromUtf8(name).c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(line.c_str()), bytes) != ERROR_SUCCESS) {
        return false;
    }
    command = Utf8FromWide(line);
    return true;
}

// A key or value that is not there is a success with `existed` false, so removing twice does no
// harm. False is returned only when the registry refuses.
bool RemoveRunAtLogon(const std::string& name, bool& existed) {
    existed = false;
    HKEY opened = nullptr;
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

// Has to run before the first output, because setvbuf may only be called on a stream not yet used.
// The code page matches the UTF-8 of the messages, so names outside ASCII show correctly in a
// console.
void PrepareConsole() {
    SetConsoleOutputCP(CP_UTF8);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

bool MusicFolder(std::string& text, std::string& utf8) {
    const std::wstring folder = KnownFolderPath(FOLDERID_Music);
    if (folder.empty())
        return false;
    // Exactly, or not at all: a character that has no code page 932 form would make the file
    // name another folder.
    BOOL lost = FALSE;
    const int size =
        WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, folder.c_str(),
                            static_cast<int>(folder.size()), nullptr, 0, nullptr, &lost);
    if (size <= 0 || lost)
        return false;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, folder.c_str(),
                            static_cast<int>(folder.size()), &bytes[0], size, nullptr,
                            &lost) != size ||
        lost) {
        return false;
    }
    text = bytes;
    utf8 = Utf8FromWide(folder);
    return true;
}

std::string LocalStateFolder() {
    const std::wstring local = KnownFolderPath(FOLDERID_LocalAppData);
    if (local.empty())
        return std::string();
    const std::wstring folder = local + L"\\tunlet";
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return std::string();
    return Utf8FromWide(folder);
}

bool DetachToLog(const std::string& logPath) {
    FreeConsole();
    const std::wstring wide = WideFromUtf8(logPath);
    const bool out = _wfreopen(wide.c_str(), L"a", stdout) != nullptr;
    const bool err = out && _wfreopen(wide.c_str(), L"a", stderr) != nullptr;
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return out && err;
}

bool NoteThisProcess(const std::string& path) {
    const std::string id = std::to_string(GetCurrentProcessId()) + "\r\n";
    FileHandle file(CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file.Valid() &&
           WriteFile(file.Get(), id.data(), static_cast<DWORD>(id.size()), &written, nullptr) &&
           written == id.size() && file.Close();
}

unsigned long NotedProcess(const std::string& path, const std::string& programName) {
    std::string contents;
    if (ReadSmallFile(path, 64, contents) != ReadResult::kRead)
        return 0;
    while (!contents.empty() && (contents.back() == '\n' || contents.back() == '\r'))
        contents.pop_back();
    unsigned long id = 0;
    for (char c : contents) {
        if (c < '0' || c > '9' || id > 0xFFFFFFFFul / 10)
            return 0;
        id = id * 10 + static_cast<unsigned long>(c - '0');
    }
    if (id == 0 || id == GetCurrentProcessId())
        return 0;
    KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    if (!process.Get())
        return 0;
    DWORD code = 0;
    if (!GetExitCodeProcess(process.Get(), &code) || code != STILL_ACTIVE)
        return 0;
    std::wstring image(32768, L'\0');
    DWORD length = static_cast<DWORD>(image.size());
    if (!QueryFullProcessImageNameW(process.Get(), 0, &image[0], &length))
        return 0;
    image.resize(length);
    const std::size_t cut = image.find_last_of(L"\\/");
    const std::wstring name = cut == std::wstring::npos ? image : image.substr(cut + 1);
    return lstrcmpiW(name.c_str(), WideFromUtf8(programName).c_str()) == 0 ? id : 0;
}

bool EndProcess(unsigned long id, int milliseconds) {
    KernelHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
    if (!process.Get())
        return false;
    // http.sys gives the address back when the process ends; the runs of the program it
    // started end with their job.
    if (!TerminateProcess(process.Get(), 0) && GetLastError() != ERROR_ACCESS_DENIED)
        return false;
    return WaitForSingleObject(process.Get(), static_cast<DWORD>(milliseconds)) == WAIT_OBJECT_0;
}

namespace {

BOOL CALLBACK CollectWindow(HWND window, LPARAM into) {
    auto& owners = *reinterpret_cast<std::vector<WindowOwner>*>(into);
    if (owners.size() >= 4096)
        return TRUE;
    wchar_t name[257];
    const int length = GetClassNameW(window, name, 257);
    if (length <= 0)
        return TRUE;
    owners.push_back({Utf8FromWide(std::wstring(name, static_cast<std::size_t>(length))),
                      Utf8FromWide(WindowProgramPath(window)), IsWindowVisible(window) != FALSE});
    return TRUE;
}

}  // namespace

std::vector<WindowOwner> TopLevelWindowOwners() {
    std::vector<WindowOwner> all;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&all));
    // The shown ones first: a player's main window is one, unless it sits in the tray.
    std::stable_partition(all.begin(), all.end(),
                          [](const WindowOwner& owner) { return owner.visible; });
    std::vector<WindowOwner> owners;
    std::set<std::pair<std::string, std::string>> seen;
    for (WindowOwner& owner : all) {
        if (seen.insert({owner.windowClass, owner.program}).second)
            owners.push_back(std::move(owner));
    }
    return owners;
}
