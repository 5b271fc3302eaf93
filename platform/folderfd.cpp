#include "folderfd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "fsutil.h"

namespace vc::fs {

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

bool MayFollowLinkIn(int folder, const struct stat& linkStat) {
    struct stat st {};
    return ::fstat(folder, &st) == 0 && LinkFollowable(st, linkStat);
}

int OpenFolderPath(const std::string& folder) {
    if (folder.empty() || !MayFollowLinks(folder)) return -1;
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    // A link put on the way while the folder was opened: the folder the path names now is
    // another, or reached through a link that may not be followed.
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) != 0 || !MayFollowLinks(folder) || ::stat(folder.c_str(), &named) != 0 ||
        !SameEntry(opened, named)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int OpenForAppendAt(int folder, const std::string& path, const std::string& name) {
    constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC;
    int fd = ::openat(folder, name.c_str(), kFlags | O_NOFOLLOW, 0666);
    if (fd < 0 && errno == ELOOP) {
        // A link at the name: another user can neither remove nor replace one that may be
        // followed here (the sticky bit keeps it), so it is still there at the second open.
        struct stat link {};
        if (::fstatat(folder, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode) ||
            !MayFollowLinkIn(folder, link) || !MayFollowLinks(path + name))
            return -1;
        fd = ::openat(folder, name.c_str(), kFlags, 0666);
    }
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace vc::fs
