#include "os/file_replace_win32.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <climits>

#include "os/codepage.h"
#include "os/file_replace.h"
#include "os/handles_win32.h"

namespace {

// WriteFile takes its length as a DWORD and may write less than asked, so the loop goes on from
// where it stopped. Success with zero bytes counts as failure, or the loop might never end. Empty
// contents succeed without a write.
bool WriteAll(HANDLE file, const std::string& contents) {
    const char* p = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        const DWORD piece =
            left > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(file, p, piece, &written, nullptr) || written == 0)
            return false;
        p += written;
        left -= written;
    }
    return true;
}

// A reader that has the file open without delete sharing (the C runtime's fopen) keeps it from
// being replaced; such readers hold it for milliseconds, so the replacement is retried for a
// bounded time.
const DWORD kReplaceWaitMilliseconds = 2000;
const DWORD kRetryPauseMilliseconds = 10;

// Whether a refused open or move says the file is held for the moment: by a handle that does
// not share what is asked, by a lock, or by a replacement in progress.
bool IsHeldError(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
           error == ERROR_LOCK_VIOLATION;
}

bool IsFolderAttributes(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ReplaceWithRetry(const std::wstring& from, const std::wstring& to) {
    for (DWORD waited = 0;; waited += kRetryPauseMilliseconds) {
        if (MoveFileExW(from.c_str(), to.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        if (!IsHeldError(GetLastError()) || waited >= kReplaceWaitMilliseconds)
            return false;
        Sleep(kRetryPauseMilliseconds);
    }
}

}  // namespace

int ReplaceFileContents(const std::string& path, const std::string& contents) {
    const std::wstring target = WideFromText(path);
    if (target.empty())
        return -1;
    // One temporary name per target: writers of the same file are kept apart by FileLock.
    const std::wstring temporary = target + L".tmp";
    FileHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid())
        return -1;
    bool ok = WriteAll(file.Get(), contents) && FlushFileBuffers(file.Get());
    // The file is open without sharing, so it must be closed before the move. Close stands first
    // in the expression so that it runs even after a failed write.
    ok = file.Close() && ok;
    if (!ok || !ReplaceWithRetry(temporary, target)) {
        DeleteFileW(temporary.c_str());
        return -1;
    }
    return 0;
}

HANDLE OpenReplacedHandle(const std::wstring& wide) {
    // A replacement in progress holds the name for a few milliseconds at most.
    const DWORD kBusyWaitMilliseconds = 1000;
    const DWORD kBusyPauseMilliseconds = 2;
    for (DWORD waited = 0;; waited += kBusyPauseMilliseconds) {
        const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            return file;
        const DWORD error = GetLastError();
        // A folder is refused as access denied too, and for good: it is not waited on.
        const bool busy =
            IsHeldError(error) &&
            !(error == ERROR_ACCESS_DENIED && IsFolderAttributes(GetFileAttributesW(wide.c_str())));
        if (!busy || waited >= kBusyWaitMilliseconds)
            return INVALID_HANDLE_VALUE;
        Sleep(kBusyPauseMilliseconds);
    }
}

std::FILE* OpenReplacedFile(const char* path) {
    const std::wstring wide = WideFromText(path);
    if (wide.empty())
        return nullptr;
    const HANDLE file = OpenReplacedHandle(wide);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, "rb");
    if (!stream)
        _close(descriptor);
    return stream;
}

struct FileLock::Impl {
    FileHandle file;
    bool locked = false;

    ~Impl() { Release(); }
    // Unlocking needs the open handle, so it comes before the reset. Calling this with nothing
    // locked or open is allowed, as Acquire does on first use.
    void Release() {
        if (locked) {
            OVERLAPPED whole = {};
            UnlockFileEx(file.Get(), 0, 1, 0, &whole);
            locked = false;
        }
        file.Reset();
    }
};

FileLock::FileLock() : m_impl(new Impl) {}

FileLock::~FileLock() = default;

FileLock::Result FileLock::Acquire(const std::string& lockPath, int waitMilliseconds) {
    // An object used again gives up its earlier lock before it tries for the new one, even if that
    // then fails.
    m_impl->Release();
    const std::wstring wide = WideFromText(lockPath);
    if (wide.empty())
        return kUnavailable;
    m_impl->file.Reset(CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!m_impl->file.Valid())
        return kUnavailable;
    // Polled rather than blocking so the wait stays bounded whatever the holder does.
    const int kPollMilliseconds = 5;
    for (int waited = 0;; waited += kPollMilliseconds) {
        // The zeroed offset and the length 1 lock just byte 0, which need not exist in the file;
        // Release must name the same range.
        OVERLAPPED whole = {};
        if (LockFileEx(m_impl->file.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                       1, 0, &whole)) {
            m_impl->locked = true;
            return kLocked;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
            m_impl->Release();
            return kUnavailable;
        }
        // The check follows the try, so a wait of 0 still makes one attempt, and a wait of 50
        // makes eleven.
        if (waited >= waitMilliseconds) {
            m_impl->Release();
            return kTimedOut;
        }
        Sleep(kPollMilliseconds);
    }
}
