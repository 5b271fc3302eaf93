#include "fsutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

std::string AppFolder() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "./";
    return exe.parent_path().string() + "/";
}

size_t CharCount(const std::string& utf8) {
    size_t count = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

ReplacementFile::ReplacementFile(const std::string& path) : path_(path) {
    std::random_device random;
    for (int attempt = 0; attempt < 8 && !file_; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%08x.part", unsigned(random()));
        tempPath_ = path + suffix;
        // O_EXCL: never write through a file or link that is already there; 0666 less umask
        // gives the finished file the permissions of any new file.
        int fd = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno != EEXIST) break;
            continue;
        }
        file_ = ::fdopen(fd, "wb");
        if (!file_) {
            ::close(fd);
            ::unlink(tempPath_.c_str());
            break;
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
