/*
 * Opens what the path leads to and reads the volume serial number and file index from the handle.
 */
#include <windows.h>

#include "os/codepage.h"
#include "os/folder_identity.h"
#include "os/handles_win32.h"

int GetFolderIdentity(const std::string& path, FolderIdentity& identity) {
    if (path.empty() || path.find('\0') != std::string::npos)
        return -1;
    // No access asked for, only the attributes; opening follows links and junctions.
    FileHandle folder(CreateFileW(WideFromText(path).c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder.Valid())
        return -1;
    BY_HANDLE_FILE_INFORMATION info;
    // The open succeeds on a plain file too, so the attribute decides.
    if (!GetFileInformationByHandle(folder.Get(), &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return -1;
    identity.volume = info.dwVolumeSerialNumber;
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined; high 1 and low 2
    // give 0x100000002.
    identity.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return 0;
}
