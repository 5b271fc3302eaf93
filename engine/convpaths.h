// The engine's path functions (Linux forms): '/' separates folders, and a folder text that
// names a folder ends in '/'.
#pragma once

#include <string>

// Creates every folder along the path; the part after the last '/' is a folder only when the
// path ends in '/'. Nothing for a null or empty path. True when the path's folder exists after.
bool CreateFolderChain(const char* path);
// The running program's folder, ending in '/'.
std::string GetAppFolder();
// 1 when the path, made a full path of at most 259 characters, is a regular file that opens
// for reading, else 0 (also for a null path).
int FileExists(const char* path);
// 1 when the path is a folder that can be entered, else 0 (also for a null path).
int FolderExists(const char* path);

// Longest path, folder or name the engine handles, in characters.
constexpr size_t kMaxPathChars = 259;
