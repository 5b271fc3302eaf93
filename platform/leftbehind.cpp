#include "leftbehind.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <vector>

#include "folderfd.h"
#include "folderturn.h"
#include "fsutil.h"

namespace vc::fs {

namespace {

// A work folder's mark: an empty file made in it as it is made.
constexpr char kMarkName[] = ".vcwork";

// Folders nested deeper than this in a work folder are left (and so is the work folder).
constexpr int kMaxDepth = 32;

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

// The names in the folder open at dirFd that `named` accepts.
template <typename Named>
std::vector<std::string> NamesIn(int dirFd, Named named) {
    std::vector<std::string> names = FolderNames(dirFd);
    std::erase_if(names, [&](const std::string& name) { return !named(std::string_view(name)); });
    return names;
}

// The entries of the folder open at dirFd of the names given that were left behind (`left`):
// each is opened (flags, never through a link) and handed to take() with its descriptor and
// status, which decides.
template <typename Take>
void ForLeftBehind(int dirFd, const std::vector<std::string>& names, int flags,
                   bool (*left)(const struct stat&, time_t), Take take) {
    const time_t now = std::time(nullptr);
    for (const std::string& entry : names) {
        const char* name = entry.c_str();
        struct stat at {};
        if (::fstatat(dirFd, name, &at, AT_SYMLINK_NOFOLLOW) != 0 || !left(at, now)) continue;
        const int fd = ::openat(dirFd, name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {};
        if (::fstat(fd, &held) == 0 && left(held, now) && SameEntry(held, at)) take(name, fd, held);
        ::close(fd);
    }
}

// A work folder's name: the prefix and six letters and digits.
bool IsWorkFolderName(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
    const std::string_view tail = name.substr(prefix.size());
    return std::all_of(tail.begin(), tail.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// The mark in the work folder open at folderFd, opened for writing and never through a link:
// a regular file of the running user with no other name. -1 when there is none.
int OpenMark(int folderFd) {
    const int fd = ::openat(folderFd, kMarkName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1) return fd;
    ::close(fd);
    return -1;
}

// Removes everything in the folder open at dirFd but `keep`, never following a link: a link
// goes, not what it names.
void RemoveContents(int dirFd, const char* keep, int depth) {
    for (const std::string& entry : FolderNames(dirFd)) {
        const char* name = entry.c_str();
        struct stat st {};
        if ((keep != nullptr && entry == keep) || ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode)) {
            ::unlinkat(dirFd, name, 0);
            continue;
        }
        if (depth >= kMaxDepth) continue;
        const int sub = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        struct stat held {};
        if (::fstat(sub, &held) == 0 && SameEntry(held, st)) {
            RemoveContents(sub, nullptr, depth + 1);
            if (NamesEntry(dirFd, name, held)) ::unlinkat(dirFd, name, AT_REMOVEDIR);
        }
        ::close(sub);
    }
}

// Removes the work folder open at folderFd (status `folder`), named name in the folder open at
// parentFd, whose mark the caller holds locked at mark: everything in it, then the mark, then
// the folder while its name still names it. The mark is closed before its name goes (and mark
// set to -1): a FUSE store keeps an open file that loses its last name under a hidden name of
// its own, and the folder would not go. A folder that cannot be emptied keeps its mark, and
// one that stays after all is marked again, for a later sweep.
void RemoveWorkFolder(int parentFd, const char* name, int folderFd, const struct stat& folder, int& mark) {
    RemoveContents(folderFd, kMarkName, 0);
    if (FolderNames(folderFd) != std::vector<std::string>{kMarkName}) return;
    ::close(mark);
    mark = -1;
    ::unlinkat(folderFd, kMarkName, 0);
    if (NamesEntry(parentFd, name, folder) && ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0) return;
    const int again = ::openat(folderFd, kMarkName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (again >= 0) ::close(again);
}

void SweepWorkFolders(int parentFd, std::string_view prefix) {
    const std::vector<std::string> names =
        NamesIn(parentFd, [&](std::string_view name) { return IsWorkFolderName(name, prefix); });
    ForLeftBehind(parentFd, names, O_RDONLY | O_DIRECTORY, FolderLeftBehind,
                  [&](const char* name, int fd, const struct stat& held) {
                      int mark = OpenMark(fd);
                      if (mark < 0) return;  // not a work folder
                      // Locked: its WorkFolder is at work. The name must still be the folder marked.
                      if (LockFile(mark, false) && NamesEntry(parentFd, name, held))
                          RemoveWorkFolder(parentFd, name, fd, held, mark);
                      if (mark >= 0) ::close(mark);
                  });
}

// Six letters and digits for a new name: random, else from the clock (mkdirat refuses a
// taken name either way).
std::string RandomTail() {
    static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != ssize_t(sizeof bits)) {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        bits = uint64_t(now.tv_nsec) * 0x9e3779b97f4a7c15ULL ^ uint64_t(now.tv_sec) ^ uint64_t(::getpid()) << 40;
    }
    std::string tail(6, '0');
    for (char& c : tail) {
        c = kLetters[bits % kLetters.size()];
        bits /= kLetters.size();
    }
    return tail;
}

}  // namespace

void RemoveStaleTemporaries(const std::string& folder) {
    const Fd opened(OpenFolderPath(folder));
    if (!opened) return;
    const int dirFd = opened.get();
    // The names that may be left behind, once; the turn only when there is one.
    const std::vector<std::string> names = NamesIn(dirFd, IsTemporaryName);
    if (names.empty()) return;
    const ChangeTurn turn(dirFd);
    if (!turn.ok()) return;  // a later run sweeps
    // Opened for writing, so that it can be locked also where locks need that (NFS). Locked: its
    // writer is at work.
    auto unlocked = [](int fd) { return LockFile(fd, false); };
    // Hidden files of earlier versions, beside their pages.
    ForLeftBehind(dirFd, names, O_RDWR, FileLeftBehind, [&](const char* name, int fd, const struct stat& held) {
        // The name must still be the file locked.
        if (unlocked(fd) && NamesEntry(dirFd, name, held)) ::unlinkat(dirFd, name, 0);
    });
    // Private folders with the hidden file in them: the file goes, then the folder when that is
    // empty and its name still names it.
    ForLeftBehind(dirFd, names, O_RDONLY | O_DIRECTORY, FolderLeftBehind,
                  [&](const char* name, int folderFd, const struct stat& held) {
                      const int fd = ::openat(folderFd, kHiddenFileName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                      if (fd >= 0) {
                          struct stat st {};
                          // A second name may be the page's own, placed as a link by a writer
                          // killed before it removed this one: this name alone goes.
                          const bool left =
                              ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && unlocked(fd);
                          if (left) ::unlinkat(folderFd, kHiddenFileName, 0);
                          ::close(fd);
                          if (!left) return;
                      }
                      if (FolderNames(folderFd).empty() && NamesEntry(dirFd, name, held))
                          ::unlinkat(dirFd, name, AT_REMOVEDIR);
                  });
}

WorkFolder::WorkFolder(const std::string& parent, std::string_view prefix) {
    const std::string base = parent.empty() ? "." : parent;
    parent_ = OpenFolderPath(base);
    if (parent_ < 0) return;
    SweepWorkFolders(parent_, prefix);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = std::string(prefix) + RandomTail();
        if (::mkdirat(parent_, name.c_str(), 0700) == 0) {
            name_ = std::move(name);
            break;
        }
        if (errno != EEXIST) return;
    }
    if (name_.empty()) return;
    folder_ = ::openat(parent_, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder_ >= 0) mark_ = ::openat(folder_, kMarkName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (mark_ < 0 || !LockFile(mark_, true)) {
        if (mark_ >= 0) ::close(mark_);  // before its name goes, as in RemoveWorkFolder
        mark_ = -1;
        if (folder_ >= 0) ::unlinkat(folder_, kMarkName, 0);
        ::unlinkat(parent_, name_.c_str(), AT_REMOVEDIR);
        return;
    }
    path_ = WithFinalSlash(base) + name_;
}

WorkFolder::~WorkFolder() {
    struct stat folder {};
    if (!path_.empty() && ::fstat(folder_, &folder) == 0)
        RemoveWorkFolder(parent_, name_.c_str(), folder_, folder, mark_);
    for (int fd : {mark_, folder_, parent_})
        if (fd >= 0) ::close(fd);
}

}  // namespace vc::fs
