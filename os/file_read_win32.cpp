/*
 * Opens a file by name and reads a bounded part of it through the handle. ReadRegularFile converts
 * the name and opens it by OpenReplacedHandle; ReadOpenedRegularFile then checks type and size on
 * that handle before it allocates or reads anything. An invalid handle is refused there too, so a
 * failed open takes the same way out.
 */
#include "os/file_read_win32.h"

#include <windows.h>

#include "os/codepage.h"
#include "os/file_read.h"
#include "os/file_replace_win32.h"
#include "os/handles_win32.h"

int ReadOpenedRegularFile(void* handle, std::size_t limit, std::size_t want, std::string& contents,
                          FileFacts& facts) {
    contents.clear();
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return -1;
    const unsigned long long size =
        (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > limit)
        return -1;
    facts.size = size;
    // The two halves of the last write time form one 64-bit number, so a later write time gives a
    // larger stamp.
    facts.stamp = (static_cast<unsigned long long>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                  info.ftLastWriteTime.dwLowDateTime;
    // The cast loses nothing: `size` is at most `limit` here, which is itself a size_t.
    contents.resize(want < size ? want : static_cast<std::size_t>(size));
    std::size_t got = 0;
    while (got < contents.size()) {
        const std::size_t left = contents.size() - got;
        // ReadFile takes its length as a 32-bit DWORD, so a large read goes in pieces of at most
        // 16 MiB; 40 MiB is read as 16, 16 and 8.
        const DWORD piece = left > 0x1000000 ? 0x1000000 : static_cast<DWORD>(left);
        DWORD read = 0;
        if (!ReadFile(handle, &contents[got], piece, &read, nullptr)) {
            contents.clear();
            return -1;
        }
        // The file ended before the size seen above, so what was read is kept and the buffer is
        // cut to it below.
        if (read == 0)
            break;
        got += read;
    }
    contents.resize(got);
    return 0;
}

int ReadRegularFile(const std::string& path, std::size_t limit, std::size_t want,
                    std::string& contents, FileFacts& facts) {
    contents.clear();
    const std::wstring wide = WideFromText(path);
    if (wide.empty() || wide.find(L'\0') != std::wstring::npos)
        return -1;
    // The recorded list is written by ReplaceFileContents, perhaps at this moment. Without
    // FILE_FLAG_BACKUP_SEMANTICS a folder does not open; a pipe or device opens but is no disk
    // file.
    FileHandle file(OpenReplacedHandle(wide));
    return ReadOpenedRegularFile(file.Get(), limit, want, contents, facts);
}
