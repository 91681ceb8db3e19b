/*
 * Resolves the folder to its final path, opens the requested file once, and compares the final
 * path of that handle with the folder's. Only when the file lies below does the same handle go on
 * to ReadOpenedRegularFile, so a name that changes its target after the open cannot change what is
 * read.
 */
#include <windows.h>

#include "os/codepage.h"
#include "os/file_beneath.h"
#include "os/file_read_win32.h"
#include "os/full_path_win32.h"
#include "os/handles_win32.h"

int ReadRegularFileBeneath(const std::string& folder, const std::string& path, std::size_t limit,
                           std::size_t want, std::string& contents, FileFacts& facts) {
    contents.clear();
    // An embedded NUL would end the name early in the Windows calls, and a shorter path than the
    // one given would be opened.
    if (folder.find('\0') != std::string::npos || path.find('\0') != std::string::npos)
        return -1;
    const std::wstring wideFolder = WideFromText(folder);
    const std::wstring widePath = WideFromText(path);
    std::wstring fullFolder, fullPath, root, final;
    if (wideFolder.empty() || widePath.empty() || !FullPathOfWide(wideFolder, fullFolder) ||
        !FullPathOfWide(widePath, fullPath))
        return -1;
    bool isFolder = false;
    if (!FinalPathOf(fullFolder, root, &isFolder) || !isFolder)
        return -1;
    // Opened once, links followed as any open follows them; then what was opened is judged by
    // its own final path. Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open.
    FileHandle file(CreateFileW(fullPath.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // A final path no longer than the root's cannot name anything below it.
    if (!file.Valid() || !FinalPathOfHandle(file.Get(), final) || final.size() <= root.size() ||
        !FinalPathWithin(final, root))
        return -1;
    return ReadOpenedRegularFile(file.Get(), limit, want, contents, facts);
}
