/*
 * Opens paths one component at a time from a folder descriptor, never letting the kernel follow a
 * link: each symbolic link is read and resolved by hand, only when its owner is the effective user
 * or root, and at most 40 links per call. OpenTrusted and OpenFolderPath return O_PATH
 * descriptors, which FolderNames lists and OpenForAppendAt appends under; Fd closes one when it
 * leaves scope.
 */
#include "folderfd.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>

#include "folderturn.h"
#include "fsutil.h"

namespace vc::fs {

namespace {

// Links followed in resolving one path, as the kernel allows.
constexpr int kMaxLinks = 40;

int Dup(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

// Returns an O_PATH descriptor for path under at, or -1. links is shared through the recursion, so
// a chain of links counts toward the one limit; a link's target is resolved from the folder that
// holds it and creates nothing.
int OpenTrustedAt(int at, const std::string& path, bool create, int& links) {
    int current = path.starts_with('/') || at == AT_FDCWD
                      ? ::open(path.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC)
                      : Dup(at);
    if (current < 0) return -1;
    for (size_t start = 0; start < path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        // Empty parts (from "a//b" or a trailing '/') and "." are skipped, so a path made only of
        // these yields the start folder itself.
        if (part.empty() || part == ".") continue;
        int next = ::openat(current, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create) {
            const ChangeTurn turn(current);
            if (turn.ok() && (::mkdirat(current, part.c_str(), 0777) == 0 || errno == EEXIST))
                next = ::openat(current, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        }
        struct stat st {};
        if (next >= 0 && ::fstat(next, &st) == 0 && S_ISLNK(st.st_mode)) {
            // The link's owner and its text come from the one entry opened.
            char target[PATH_MAX];
            const ssize_t n =
                TrustedLink(st) && ++links <= kMaxLinks ? ::readlinkat(next, "", target, sizeof target) : -1;
            ::close(next);
            // A target of PATH_MAX bytes or more may have been cut off, so it fails just like an
            // unreadable or untrusted link.
            next = n > 0 && size_t(n) < sizeof target
                       ? OpenTrustedAt(current, std::string(target, size_t(n)), false, links)
                       : -1;
            // A failed fstat leaves mode 0, which the folder check below refuses unless this is
            // the last part.
            if (next >= 0 && ::fstat(next, &st) != 0) st = {};
        }
        ::close(current);
        current = next;
        if (current < 0) return -1;
        // Every part but the last is a folder.
        if (start < path.size() && !S_ISDIR(st.st_mode)) {
            ::close(current);
            return -1;
        }
    }
    return current;
}

}  // namespace

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

bool TrustedLink(const struct stat& link) { return link.st_uid == ::geteuid() || link.st_uid == 0; }

int OpenTrusted(int at, const std::string& path, bool create) {
    int links = 0;
    return OpenTrustedAt(at, path, create, links);
}

int OpenFolderPath(const std::string& folder, bool create) {
    const int fd = OpenTrusted(AT_FDCWD, folder.empty() ? "." : folder, create);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::vector<std::string> FolderNames(int folder) {
    std::vector<std::string> names;
    // A descriptor from OpenTrusted is O_PATH and cannot be read, so the folder is reopened
    // readable for listing; closedir owns listFd once fdopendir succeeds.
    const int listFd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return names;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listFd), ::closedir);
    if (!dir) {
        ::close(listFd);
        return names;
    }
    while (const struct dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    return names;
}

int OpenForAppendAt(int folder, const std::string& name) {
    constexpr int kFlags = O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC;
    int fd = ::openat(folder, name.c_str(), kFlags | O_CREAT | O_NOFOLLOW, 0666);
    // With O_CREAT and O_NOFOLLOW, a link at the name fails with ELOOP instead of being followed.
    if (fd < 0 && errno == ELOOP) {
        // A link at the name: the file it leads to under the link rule, opened as that file.
        const Fd target(OpenTrusted(folder, name));
        if (target) fd = ::open(ProcPath(target.get()).c_str(), kFlags);
    }
    if (fd < 0) return -1;
    struct stat st {};
    // O_NONBLOCK keeps the open from waiting on a FIFO; anything but a regular file is then closed
    // and refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace vc::fs
