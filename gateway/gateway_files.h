// The gateway's files and paths: the program's own place, its settings and password files
// beside it. Windows: gateway/gateway_files_win32.cpp; paths are UTF-8.
#pragma once

#include <cstddef>
#include <string>

// The full path of this program, and of the folder it stands in.
std::string ProgramPath();
std::string FolderOf(const std::string& path);

// `path` made absolute against the current folder; empty when it names no folder.
std::string AbsoluteFolderPath(const std::string& path);

// `name` joined to `folder` with the separator.
std::string JoinPath(const std::string& folder, const std::string& name);

// True when `path` names a file (not a folder).
bool FileExists(const std::string& path);

enum class ReadResult { kRead, kMissing, kUnreadable, kTooLarge };
// Reads the whole file at `path` if it holds at most `bound` bytes.
ReadResult ReadSmallFile(const std::string& path, std::size_t bound, std::string& contents);

// Creates the file at `path`, which must not exist yet, readable by this user only, holding
// `contents`. False when it exists or cannot be written (nothing is left behind then).
bool CreatePrivateFile(const std::string& path, const std::string& contents);
