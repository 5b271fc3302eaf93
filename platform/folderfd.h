// Folders opened by descriptor, so that what is checked in a folder is the folder that is
// then written to, whatever links are put on the way in between.
#pragma once

#include <sys/stat.h>

#include <string>

namespace vc::fs {

// An open descriptor, closed when this goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd();
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// Whether the kernel's protection of links in shared folders lets this process follow a link
// (linkStat, its lstat) in the open folder: in a sticky folder that anyone may write to, only
// a link of this process's user or of the folder's owner.
bool MayFollowLinkIn(int folder, const struct stat& linkStat);

// Opens a folder by its path, for the *at calls (O_PATH), only where every link on the way may
// be followed (MayFollowLinks), before the open and after it, and the folder opened is still
// the one the path names. -1 otherwise.
int OpenFolderPath(const std::string& folder);

// Opens name in an open folder (path: that folder's path, ending in '/') for appending,
// creating it when missing (mode 0666 less umask). A link at the name is followed only where
// MayFollowLinkIn allows it and every link after it may be followed; only a regular file is
// taken, so a FIFO at the name never blocks. -1 otherwise.
int OpenForAppendAt(int folder, const std::string& path, const std::string& name);

}  // namespace vc::fs
