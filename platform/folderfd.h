// Folders opened by descriptor, so that what is checked in a folder is the folder that is
// then written to, whatever links are put on the way in between; and the one rule for links.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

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

// Whether a link (its lstat) may be followed: one of this process's user or of root. Another
// user's link is followed nowhere, so that no one else can lead a read or a write elsewhere.
bool TrustedLink(const struct stat& link);

// Opens path (absolute, or relative to the folder open at `at`, or to the working folder with
// AT_FDCWD) as O_PATH, following a link only where TrustedLink allows it, at every part of the
// path and of each link's text. With create, a missing folder on the way is made (mode 0777
// less umask), and the last part as a folder too, each in its folder's ChangeTurn
// (folderturn.h). -1 otherwise.
int OpenTrusted(int at, const std::string& path, bool create = false);

// Opens a folder by its path as OpenTrusted does (O_PATH, for the *at calls; "" is the
// working folder). -1 when it is no folder.
int OpenFolderPath(const std::string& folder, bool create = false);

// The names in the folder open at folder (which may be O_PATH), without "." and "..".
std::vector<std::string> FolderNames(int folder);

// Opens name in the folder open at folder for appending, creating it when missing (mode 0666
// less umask). A link at the name is followed as OpenTrusted follows it, and the file it leads
// to opened (a link to nothing makes nothing); only a regular file is taken, so a FIFO at the
// name never blocks. -1 otherwise.
int OpenForAppendAt(int folder, const std::string& name);

}  // namespace vc::fs
