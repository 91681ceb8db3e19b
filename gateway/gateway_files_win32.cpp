#include <windows.h>

#include <string>

#include "gateway/gateway_files.h"
#include "os/codepage.h"
#include "os/handles_win32.h"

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

std::string FolderOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos)
        return std::string(".");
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
    if (length == 0 || length >= needed)
        return std::string();
    full.resize(length);
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::string();
    if (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/'))
        full.pop_back();
    return Utf8FromWide(full);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        return folder + name;
    return folder + "\\" + name;
}

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(WideFromUtf8(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

ReadResult ReadSmallFile(const std::string& path, std::size_t bound, std::string& contents) {
    FileHandle file(CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        const DWORD error = GetLastError();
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
        if (contents.size() > bound)
            return ReadResult::kTooLarge;
    }
}

bool CreatePrivateFile(const std::string& path, const std::string& contents) {
    const std::wstring wide = WideFromUtf8(path);
    // Only the user (and the system) may open it: a protected ACL of the owner alone.
    SECURITY_ATTRIBUTES* attributes = nullptr;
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
    if (!file.Valid())
        return false;
    DWORD written = 0;
    bool ok = WriteFile(file.Get(), contents.data(), static_cast<DWORD>(contents.size()), &written,
                        nullptr) &&
              written == contents.size() && FlushFileBuffers(file.Get());
    ok = file.Close() && ok;
    if (!ok)
        DeleteFileW(wide.c_str());
    return ok;
}
