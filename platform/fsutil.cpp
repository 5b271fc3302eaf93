#include "fsutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>
#include <utility>

#include "textutil.h"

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

// Whether the kernel lets this process follow the link (st its lstat) by its protection of
// links in shared folders: in a sticky folder that anyone may write to, only a link of this
// process's user or of the folder's owner.
bool MayFollow(const std::string& link, const struct stat& st) {
    const std::string holder = FolderOf(link);
    struct stat folder {};
    if (::stat(holder.empty() ? "." : holder.c_str(), &folder) != 0) return false;
    const bool shared = (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    return !shared || st.st_uid == ::geteuid() || st.st_uid == folder.st_uid;
}

// Where a chain of links at a path ends.
struct LinkEnd {
    // The path the chain ends at (the path itself when it is no link), whether or not that
    // file exists; "" for a loop, an unreadable link or a refused one.
    std::string path;
    bool refused = false;  // a link on the way that this process may not follow (MayFollow)
};
LinkEnd ResolveLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {path};
        if (!MayFollow(path, st)) return {{}, true};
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

namespace {

// The hidden name of a temporary file: ".vc" and eight lower-case hex digits, then ".part".
constexpr char kTempPrefix[] = ".vc";
constexpr char kTempSuffix[] = ".part";
// A temporary file changed this recently may still be in the hands of its writer.
constexpr time_t kStaleSeconds = 60;

std::string TempName(std::random_device& random) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%08x%s", kTempPrefix, unsigned(random()), kTempSuffix);
    return name;
}

// Exactly the hidden name TempName gives: the prefix, eight lower-case hex digits, the suffix.
bool IsTempName(std::string_view name) {
    constexpr std::string_view prefix = kTempPrefix, suffix = kTempSuffix;
    if (name.size() != prefix.size() + 8 + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return false;
    const std::string_view hex = name.substr(prefix.size(), 8);
    return std::all_of(hex.begin(), hex.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The open file's own path in /proc, through which an unnamed file gets a name.
std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Gives an open file a name: 0, EEXIST when the name is taken, or another errno.
int LinkOpenFile(int fd, const std::string& to) {
    return ::linkat(AT_FDCWD, ProcPath(fd).c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// How many "(NEW%03d)" variants of a name are tried.
constexpr long long kMaxVariants = 1000000;

}  // namespace

std::string NewNameVariant(const std::string& path, long long n) {
    const SplitPath parts = SplitPathParts(path);
    char number[32];
    std::snprintf(number, sizeof number, "(NEW%03lld)", n);
    return parts.folder + parts.name + number + parts.ext;
}

bool EntryExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string FirstFreeVariant(const std::string& path) {
    std::string candidate;
    for (long long n = 1; n <= kMaxVariants; ++n) {
        candidate = NewNameVariant(path, n);
        if (!EntryExists(candidate)) break;
    }
    return candidate;
}

std::string TakeFreeName(const std::string& path, const std::function<int(const std::string&)>& take) {
    std::string candidate = path;
    for (long long n = 1;; ++n) {
        const int error = take(candidate);
        if (error == 0) return candidate;
        if (error != EEXIST || n > kMaxVariants) return {};
        candidate = NewNameVariant(path, n);
    }
}

int RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int error = errno;
    if (error != EINVAL && error != ENOSYS) return error;
    // A file system without the no-replace flag: a second link fails on a taken name.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    if (::unlink(from.c_str()) != 0) {
        error = errno;
        ::unlink(to.c_str());
        return error;
    }
    return 0;
}

namespace {

bool SyncOpened(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

}  // namespace

bool SyncFolder(const std::string& folder) { return SyncOpened(folder.empty() ? "." : folder, O_DIRECTORY); }

bool SyncFile(const std::string& path) { return SyncOpened(path, 0) && SyncFolder(FolderOf(path)); }

ReplacementFile::ReplacementFile(const std::string& path, Placement placement) : placement_(placement) {
    if (placement_.keepExisting) {
        path_ = path;
    } else if (LinkEnd end = ResolveLinks(path); end.refused) {
        // A link this process may not follow takes the name: the file goes beside it.
        path_ = path;
        placement_.keepExisting = true;
    } else {
        path_ = std::move(end.path);
    }
    if (path_.empty()) return;
    folder_ = FolderOf(path_);
    struct stat target {};
    const bool exists = !placement_.keepExisting && ::stat(path_.c_str(), &target) == 0;
    // A file we may not write stays as it is, as an overwrite in place would leave it.
    if (exists && ::access(path_.c_str(), W_OK) != 0) return;
    // Beside the target, so that it can take the target's place. When no file can be made
    // there nothing is written: never the target itself in place.
    if (!OpenUnnamed(folder_) && !OpenNamed(folder_)) return;
    const int fd = ::fileno(file_);
    // 0666 less the umask gives a new file the permissions of any new file; a replaced file
    // keeps its own.
    if (exists && S_ISREG(target.st_mode)) ::fchmod(fd, target.st_mode & 07777);
    ::flock(fd, LOCK_EX);
}

bool ReplacementFile::OpenUnnamed(const std::string& folder) {
    if (::access("/proc/self/fd", X_OK) != 0) return false;  // no way to name it later
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) return false;  // the file system has no unnamed files (or no room)
    file_ = ::fdopen(fd, "w+b");
    if (!file_) ::close(fd);
    return file_ != nullptr;
}

bool ReplacementFile::OpenNamed(const std::string& folder) {
    std::random_device random;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string temp = folder + TempName(random);
        // O_EXCL: never write through what is already there.
        const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        file_ = ::fdopen(fd, "w+b");
        if (!file_) {
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        tempPath_ = temp;
        return true;
    }
    return false;
}

ReplacementFile::~ReplacementFile() {
    if (file_) std::fclose(file_);
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
}

bool ReplacementFile::Place() {
    const int fd = ::fileno(file_);
    if (placement_.keepExisting) {
        placed_ = TakeFreeName(path_, [&](const std::string& name) {
            return tempPath_.empty() ? LinkOpenFile(fd, name) : RenameNoReplace(tempPath_, name);
        });
        if (placed_.empty()) return false;
        tempPath_.clear();
        return true;
    }
    if (tempPath_.empty()) {
        // An unnamed file gets a hidden name for the moment of the rename; it stays locked.
        std::random_device random;
        for (int attempt = 0; attempt < 8 && tempPath_.empty(); ++attempt) {
            const std::string temp = folder_ + TempName(random);
            const int error = LinkOpenFile(fd, temp);
            if (error == 0) tempPath_ = temp;
            else if (error != EEXIST) return false;
        }
        if (tempPath_.empty()) return false;
    }
    if (::rename(tempPath_.c_str(), path_.c_str()) != 0) return false;  // the destructor removes it
    placed_ = path_;
    tempPath_.clear();
    return true;
}

bool ReplacementFile::Commit() {
    if (!file_) return false;
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
    if (ok && placement_.durable) ok = ::fsync(::fileno(file_)) == 0;
    ok = ok && Place();
    // The lock goes with the file: a stale-file sweep never sees a hidden name unlocked.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (ok && !closed) {
        // A kept file that did not close well goes again; a replacement has taken its place.
        if (placement_.keepExisting) ::unlink(placed_.c_str());
        ok = false;
    }
    if (ok && placement_.durable) ok = SyncFolder(folder_);
    if (!ok) placed_.clear();
    return ok;
}

const std::string& ReplacementFile::HiddenPath() {
    if (!file_ || !tempPath_.empty()) return tempPath_;
    const int fd = ::fileno(file_);
    std::random_device random;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string temp = folder_ + TempName(random);
        const int error = LinkOpenFile(fd, temp);
        if (error == 0) {
            tempPath_ = temp;
            break;
        }
        if (error != EEXIST) break;
    }
    return tempPath_;
}

namespace {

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
    RemoveLeftBehind(folder, 0, FileLeftBehind, IsTempName,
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
