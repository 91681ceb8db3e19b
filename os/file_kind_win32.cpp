#include <windows.h>

#include "os/codepage.h"
#include "os/file_kind.h"
#include "os/handles_win32.h"

FileKind GetFileKind(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos)
        return FileKind::kMissing;
    const std::wstring wide = WideFromText(path);
    // No access asked for: only the attributes and the type are read, so a file another program
    // holds open still answers. Opening follows links and junctions as a player's open would.
    FileHandle file(CreateFileW(wide.c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.Valid())
        return FileKind::kMissing;
    // A device name ("CON", "NUL", "COM1") opens in any folder and is no file on a disk.
    if (GetFileType(file.Get()) != FILE_TYPE_DISK)
        return FileKind::kOther;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.Get(), &info))
        return FileKind::kMissing;
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::kFolder : FileKind::kFile;
}
