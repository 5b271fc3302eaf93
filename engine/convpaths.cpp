/*
 * Thin wrappers over vc::fs that turn a null or empty path into failure and report existence as 1
 * or 0.
 */
#include "convpaths.h"

#include "fsutil.h"

bool CreateFolderChain(const char* path) {
    if (path == nullptr || *path == '\0') return false;
    return vc::fs::CreateFolderChain(path);
}

std::string GetAppFolder() { return vc::fs::AppFolder(); }

int FileExists(const char* path) {
    if (path == nullptr) return 0;
    std::string full = vc::fs::FullPath(path);
    // A path whose full form is empty or longer than kMaxPathChars counts as absent, with no file
    // check made.
    if (full.empty() || vc::fs::CharCount(full) > kMaxPathChars) return 0;
    return vc::fs::FileExists(full) ? 1 : 0;
}

int FolderExists(const char* path) {
    if (path == nullptr) return 0;
    return vc::fs::FolderExists(path) ? 1 : 0;
}
