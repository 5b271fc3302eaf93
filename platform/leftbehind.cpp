#include "leftbehind.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>

#include "fsutil.h"

namespace vc::fs {

namespace {

// A file or work folder changed this recently may still be in the hands of its writer.
constexpr time_t kStaleSeconds = 60;

// A file as the program leaves it: a regular file of its own user with no other name, not
// changed in the last minute (else its writer may be about to lock it).
bool FileLeftBehind(const struct stat& st, time_t now) {
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid() &&
           now - st.st_mtim.tv_sec >= kStaleSeconds;
}

// A work folder as the program leaves it: a folder (no link) of its own user, not changed in
// the last minute.
bool FolderLeftBehind(const struct stat& st, time_t now) {
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && now - st.st_mtim.tv_sec >= kStaleSeconds;
}

bool SameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The entries of a folder whose names `named` accepts and that were left behind (`left`):
// each is opened (flags, never through a link) and locked, and handed to `remove` only when
// no one else held it locked and its name still names it.
template <typename Named, typename Remove>
void RemoveLeftBehind(const std::string& folder, int flags, bool (*left)(const struct stat&, time_t), Named named,
                      Remove remove) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()), ::closedir);
    if (!dir) return;
    const int dirFd = ::dirfd(dir.get());
    const time_t now = std::time(nullptr);
    while (struct dirent* entry = ::readdir(dir.get())) {
        const char* name = entry->d_name;
        struct stat at {};
        if (!named(std::string_view(name)) || ::fstatat(dirFd, name, &at, AT_SYMLINK_NOFOLLOW) != 0 || !left(at, now))
            continue;
        const int fd = ::openat(dirFd, name, flags | O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // Locked: its writer is at work. The name must still be the entry locked.
        struct stat held {};
        if (::fstat(fd, &held) == 0 && left(held, now) && SameEntry(held, at) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dirFd, name, &at, AT_SYMLINK_NOFOLLOW) == 0 && SameEntry(held, at))
            remove(dirFd, name);
        ::close(fd);
    }
}

// A work folder's name: the prefix and mkdtemp's six letters and digits.
bool IsWorkFolderName(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
    const std::string_view tail = name.substr(prefix.size());
    return std::all_of(tail.begin(), tail.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

}  // namespace

void RemoveStaleTemporaries(const std::string& folder) {
    RemoveLeftBehind(folder, 0, FileLeftBehind, IsTemporaryName,
                     [](int dirFd, const char* name) { ::unlinkat(dirFd, name, 0); });
}

void RemoveStaleWorkFolders(const std::string& parent, std::string_view prefix) {
    const std::string base = WithFinalSlash(parent.empty() ? "." : parent);
    RemoveLeftBehind(
        base, O_DIRECTORY, FolderLeftBehind, [&](std::string_view name) { return IsWorkFolderName(name, prefix); },
        [&](int, const char* name) {
            std::error_code ec;
            std::filesystem::remove_all(base + name, ec);
        });
}

WorkFolder::WorkFolder(const std::string& parent, std::string_view prefix) {
    RemoveStaleWorkFolders(parent, prefix);
    std::string name = WithFinalSlash(parent.empty() ? "." : parent) + std::string(prefix) + "XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) return;
    lock_ = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lock_ < 0 || ::flock(lock_, LOCK_EX) != 0) {
        ::rmdir(name.c_str());
        return;
    }
    path_ = name;
}

WorkFolder::~WorkFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    if (lock_ >= 0) ::close(lock_);
}

}  // namespace vc::fs
