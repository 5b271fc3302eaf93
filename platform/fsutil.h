// File-system primitives shared by the engine and the application (Linux forms).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace vc::fs {

// Absolute and lexically normal, without resolving symbolic links; "" when it cannot be made.
std::string FullPath(const std::string& path);
// A regular file that opens for reading (non-blocking, so a FIFO never hangs).
bool FileExists(const std::string& path);
// A folder that can be entered (stat + X_OK); never changes the working folder.
bool FolderExists(const std::string& path);
// Creates every missing folder along the path (mode 0777 less umask); the part after the
// last '/' is a folder only when the path ends in '/'. True when that folder exists after.
bool CreateFolderChain(const std::string& path);
// The folder with a final '/' (added when missing; "" stays "").
std::string WithFinalSlash(std::string folder);
// The running program's folder, ending in '/'; "" when it cannot be known.
std::string AppFolder();
// Number of Unicode code points of a UTF-8 text.
size_t CharCount(const std::string& utf8);
// A UTF-8 text cut to at most maxChars characters (code points).
std::string CutChars(std::string_view utf8, size_t maxChars);

// A file written under a temporary name beside its target and renamed over it on Commit,
// so that a failed write leaves an existing file of the target's name as it was and leaves
// no new file half written. A replaced file keeps its permissions; a link is followed and the
// file it names replaced the same way, the link staying. Where no temporary file can be made
// (no space, no inode, a folder we may not add to) nothing is opened: a target is never
// written in place. The stream is open for reading and writing.
class ReplacementFile {
public:
    explicit ReplacementFile(const std::string& path);
    ~ReplacementFile();  // removes what was written unless committed
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    FILE* File() const { return file_; }  // null when the file could not be created
    // Flushes, closes and renames; false, with nothing left behind, on any failure.
    bool Commit();

private:
    std::string path_;  // the target, links followed
    std::string tempPath_;
    FILE* file_ = nullptr;
};

}  // namespace vc::fs
