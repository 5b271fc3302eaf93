#include "fsutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

namespace vc::fs {

std::string FullPath(const std::string& path) {
    if (path.empty()) return {};
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    if (ec) return {};
    return full.lexically_normal().string();
}

bool FileExists(const std::string& path) {
    std::string full = FullPath(path);
    if (full.empty()) return false;
    int fd = ::open(full.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

bool FolderExists(const std::string& path) {
    if (path.empty()) return false;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool CreateFolderChain(const std::string& path) {
    if (path.empty()) return false;
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        std::string prefix = path.substr(0, pos);
        ::mkdir(prefix.c_str(), 0777);  // failures show in the final check
    }
    size_t last = path.rfind('/');
    if (last == std::string::npos || last == 0) return true;
    return FolderExists(path.substr(0, last));
}

std::string WithFinalSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

std::string AppFolder() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};  // never the working folder: nothing is loaded from there
    return exe.parent_path().string() + "/";
}

size_t CharCount(const std::string& utf8) {
    size_t count = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

namespace {

// The folder part of a path, ending in '/'; "" for a bare name.
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The path a chain of links ends at (the path itself when it is no link), whether or not that
// file exists; "" for a loop or an unreadable link.
std::string ResolveLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        if (n <= 0 || size_t(n) >= sizeof target) return {};
        path = target[0] == '/' ? std::string(target, size_t(n)) : FolderOf(path) + std::string(target, size_t(n));
    }
    return {};
}

}  // namespace

std::string CutChars(std::string_view utf8, size_t maxChars) {
    size_t count = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
        if (count++ == maxChars) return std::string(utf8.substr(0, i));
    }
    return std::string(utf8);
}

ReplacementFile::ReplacementFile(const std::string& path) : path_(ResolveLinks(path)) {
    if (path_.empty()) return;
    struct stat target {};
    const bool exists = ::stat(path_.c_str(), &target) == 0;
    // A file we may not write stays as it is, as an overwrite in place would leave it.
    if (exists && ::access(path_.c_str(), W_OK) != 0) return;
    // A short name beside the target: the target's own name may be as long as a name can be.
    // When none can be made (no space, no inode, a folder we may not add to) nothing is
    // written: never the target itself in place.
    const std::string folder = FolderOf(path_);
    std::random_device random;
    for (int attempt = 0; attempt < 8 && !file_; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, ".vc%08x.part", unsigned(random()));
        tempPath_ = folder + name;
        // O_EXCL: never write through what is already there. 0666 less the umask gives a new
        // file the permissions of any new file; a replaced file keeps its own.
        int fd = ::open(tempPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            break;
        }
        if (exists && S_ISREG(target.st_mode)) ::fchmod(fd, target.st_mode & 07777);
        file_ = ::fdopen(fd, "w+b");
        if (!file_) {
            ::close(fd);
            ::unlink(tempPath_.c_str());
        }
    }
    if (!file_) tempPath_.clear();
}

ReplacementFile::~ReplacementFile() {
    if (file_) std::fclose(file_);
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
}

bool ReplacementFile::Commit() {
    if (!file_) return false;
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (ok) ok = ::rename(tempPath_.c_str(), path_.c_str()) == 0;
    if (ok) tempPath_.clear();
    return ok;
}

}  // namespace vc::fs
