// The Windows handles of the platform layer and the player, each owned by a UniqueHandle
// (os/unique_handle.h). Private to the *_win32.cpp files: it includes windows.h.
#pragma once

#include <windows.h>

#include "os/unique_handle.h"

struct FileHandleCloser {
    static HANDLE None() { return INVALID_HANDLE_VALUE; }
    static bool Close(HANDLE handle) { return CloseHandle(handle) != 0; }
};
// A handle of CreateFileW, INVALID_HANDLE_VALUE for none.
using FileHandle = UniqueHandle<HANDLE, FileHandleCloser>;

struct FindHandleCloser {
    static HANDLE None() { return INVALID_HANDLE_VALUE; }
    static bool Close(HANDLE find) { return FindClose(find) != 0; }
};
// An enumeration of FindFirstFileW.
using FindHandle = UniqueHandle<HANDLE, FindHandleCloser>;

struct KernelHandleCloser {
    static HANDLE None() { return nullptr; }
    static bool Close(HANDLE handle) { return CloseHandle(handle) != 0; }
};
// A process or thread handle, null for none.
using KernelHandle = UniqueHandle<HANDLE, KernelHandleCloser>;
