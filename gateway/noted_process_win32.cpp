#include <windows.h>

#include <string>

#include "gateway/gateway_files.h"
#include "gateway/noted_process.h"
#include "os/codepage.h"
#include "os/handles_win32.h"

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
