#include "fsutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "folderfd.h"
#include "folderturn.h"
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
    const size_t last = path.rfind('/');
    if (last == std::string::npos || last == 0) return true;
    const Fd folder(OpenFolderPath(path.substr(0, last), true));
    return static_cast<bool>(folder);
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

// A path with the links along it replaced by what they name, as the kernel resolves it.
struct LinkWalk {
    // Absolute, without a link on the way (the last part too, unless it is a link not
    // followed); "" for a loop, an unreadable or a refused link.
    std::string path;
    enum Refusal { kNone, kInFolder, kAtEnd } refused = kNone;  // where a link TrustedLink refuses is
};
LinkWalk WalkLinks(const std::string& path, bool followLast) {
    const std::string full = FullPath(path);
    if (full.empty()) return {};
    // The parts still to walk, the next one last; "done" is walked and holds no link.
    std::vector<std::string> rest;
    auto push = [&rest](const std::string& text) {
        std::vector<std::string> parts;
        for (size_t at = 0; at <= text.size();) {
            const size_t slash = std::min(text.find('/', at), text.size());
            if (slash > at) parts.push_back(text.substr(at, slash - at));
            at = slash + 1;
        }
        rest.insert(rest.end(), parts.rbegin(), parts.rend());
    };
    push(full);
    std::string done;
    for (int links = 0; !rest.empty();) {
        const std::string part = std::move(rest.back());
        rest.pop_back();
        if (part == ".") continue;
        if (part == "..") {
            done.erase(done.empty() ? 0 : done.rfind('/'));
            continue;
        }
        std::string next = done;
        next.append("/").append(part);
        const bool last = rest.empty();
        struct stat st {};
        if ((last && !followLast) || ::lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            done = next;
            continue;
        }
        if (!TrustedLink(st)) return last ? LinkWalk{next, LinkWalk::kAtEnd} : LinkWalk{{}, LinkWalk::kInFolder};
        char target[PATH_MAX];
        const ssize_t n = ::readlink(next.c_str(), target, sizeof target);
        if (n <= 0 || size_t(n) >= sizeof target || ++links > 40) return {};
        if (target[0] == '/') done.clear();
        push(std::string(target, size_t(n)));
    }
    return {done.empty() ? "/" : done};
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

// Gives an open file a name in the folder open at folder: 0, EEXIST when the name is taken, or
// another errno.
int LinkOpenFile(int fd, int folder, const std::string& to) {
    return ::linkat(AT_FDCWD, ProcPath(fd).c_str(), folder, to.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// How many "(NEW%03d)" variants of a name are tried.
constexpr long long kMaxVariants = 1000000;

}  // namespace

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool IsTemporaryName(std::string_view name) {
    constexpr std::string_view prefix = kTempPrefix, suffix = kTempSuffix;
    if (name.size() != prefix.size() + 8 + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return false;
    const std::string_view hex = name.substr(prefix.size(), 8);
    return std::all_of(hex.begin(), hex.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::pair<std::string, int> MakePrivateFolder(int parent) {
    std::random_device random;
    for (int attempt = 0; attempt < 8; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%08x%s", kTempPrefix, unsigned(random()), kTempSuffix);
        if (::mkdirat(parent, name, 0700) != 0) {
            if (errno == EEXIST) continue;
            return {{}, -1};
        }
        const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        // Another user who may write to the folder could have put a folder of his own there.
        if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid()) return {name, fd};
        if (fd >= 0) ::close(fd);
        return {{}, -1};
    }
    return {{}, -1};
}

bool IsPrivateFolder(const struct stat& st, const struct stat& holder) {
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    const mode_t mode = st.st_mode & 07777;
    return mode == 0700 ||
           (mode == (holder.st_mode & 07777) && st.st_uid == holder.st_uid && st.st_gid == holder.st_gid);
}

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

namespace {

// Renames from onto to in the program's turn at the folder that holds to, once to is found free
// there: nothing is renamed over a file.
int RenameInTurn(int fromFolder, const std::string& from, int toFolder, const std::string& to) {
    const size_t slash = to.rfind('/');
    const std::string name = slash == std::string::npos ? to : to.substr(slash + 1);
    // The folder locked is the folder renamed into, opened under the link rule.
    const Fd parent(OpenTrusted(toFolder, slash == std::string::npos ? "." : to.substr(0, slash + 1)));
    if (!parent) return errno ? errno : ENOENT;
    const FolderTurn turn(parent.get());
    if (!turn.held()) return errno ? errno : EWOULDBLOCK;
    struct stat st {};
    if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return ::renameat(fromFolder, from.c_str(), parent.get(), name.c_str()) == 0 ? 0 : errno;
}

}  // namespace

int RenameNoReplaceAt(int fromFolder, const std::string& from, int toFolder, const std::string& to, bool* fromKept) {
    if (fromKept) *fromKept = false;
    if (::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return error;
    // No no-replace flag here: a second name fails on a taken name.
    if (::linkat(fromFolder, from.c_str(), toFolder, to.c_str(), 0) == 0) {
        if (fromKept) return *fromKept = true, 0;
        if (::unlinkat(fromFolder, from.c_str(), 0) == 0) return 0;
        const int unlinkError = errno;
        ::unlinkat(toFolder, to.c_str(), 0);
        return unlinkError;
    }
    if (errno == EEXIST) return EEXIST;
    // No second name: none on this file system (EPERM, EOPNOTSUPP, ENOSYS), none for this file
    // (EPERM from protected_hardlinks, EMLINK), or a folder.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) return errno;
    return RenameInTurn(fromFolder, from, toFolder, to);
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

namespace {

// Flushes the entries of the folder open at folder (also a descriptor opened for its path only).
bool SyncFolderAt(int folder) {
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

}  // namespace

bool LockFile(int fd, bool wait) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;  // from 0, length 0: the whole file, however it grows
    int result = 0;
    do result = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

std::optional<bool> OpenForWriting(int fd) {
    // Non-blocking: a write lease of another (Samba's) makes the open fail rather than wait.
    const Fd reading(::open(ProcPath(fd).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!reading) return errno == EWOULDBLOCK ? std::optional<bool>(true) : std::nullopt;
    // A writer who opens the file in the instant the lease is held breaks it, and the kernel
    // signals the holder: with SIGURG, which is ignored unless handled, not SIGIO, which ends it.
    if (::fcntl(reading.get(), F_SETSIG, SIGURG) != 0) return std::nullopt;
    if (::fcntl(reading.get(), F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(reading.get(), F_SETLEASE, F_UNLCK);
        return false;
    }
    if (errno == EAGAIN) return true;
    return std::nullopt;
}

bool NamesEntry(int folder, const std::string& name, const struct stat& entry) {
    struct stat named {};
    return ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameEntry(named, entry);
}

namespace {

// Whether a close of the file would succeed now: the stores that report a failed write only at
// the close (NFS, FUSE) report it here, while the file is still open and locked.
bool CloseWouldSucceed(int fd) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return copy >= 0 && ::close(copy) == 0;
}

}  // namespace

ReplacementFile::ReplacementFile(const std::string& path, Placement placement, bool hiddenName)
    : placement_(std::move(placement)) {
    // The file goes where the kernel leads: through the links of the folders on the way (a
    // folder link it refuses fails the file), and through a link at the name itself unless
    // nothing is to be replaced. A link it refuses at the end of that chain takes the name as
    // given: the file goes beside it.
    LinkWalk walk = WalkLinks(path, !placement_.keepExisting);
    if (walk.refused == LinkWalk::kAtEnd) {
        placement_.keepExisting = true;
        walk = WalkLinks(path, false);
    }
    path_ = std::move(walk.path);
    if (path_.empty()) return;
    folder_ = FolderOf(path_);
    // The folder is held open: every name is taken in it, whatever its path leads to later. It
    // is opened under the link rule, so a link put on the way since the walk is not followed.
    folderFd_ = OpenFolderPath(folder_);
    if (folderFd_ < 0) return;
    const std::string name = path_.substr(folder_.size());
    struct stat target {};
    const bool exists = !placement_.keepExisting && ::fstatat(folderFd_, name.c_str(), &target, 0) == 0;
    // A file we may not write stays as it is, as an overwrite in place would leave it.
    if (exists && ::faccessat(folderFd_, name.c_str(), W_OK, 0) != 0) return;
    // Beside the target, so that it can take the target's place. When no file can be made
    // there nothing is written: never the target itself in place.
    // fusefat breaks a folder that changes from two sides at once: the file is made, written,
    // named and cleaned up in the program's turn at the folder; without the turn, nothing.
    turn_ = std::make_unique<ChangeTurn>(folderFd_);
    if (!turn_->ok() || (!(!hiddenName && OpenUnnamed()) && !OpenHidden())) return;
    const int fd = ::fileno(file_);
    // 0666 less the umask gives a new file the permissions of any new file; a replaced file
    // keeps its own, but never set-uid, set-gid or sticky.
    if (exists && S_ISREG(target.st_mode)) ::fchmod(fd, target.st_mode & 0777);
    static_cast<void>(LockFile(fd, true));  // a new file: no one else holds it
    if (::fstat(fd, &self_) != 0) {
        std::fclose(file_);
        file_ = nullptr;
        RemoveHiddenFolder();
    }
}

bool ReplacementFile::OpenUnnamed() {
    if (::access("/proc/self/fd", X_OK) != 0) return false;  // no way to name it later
    const int fd = ::openat(folderFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) return false;  // the file system has no unnamed files (or no room)
    file_ = ::fdopen(fd, "w+b");
    if (!file_) ::close(fd);
    return file_ != nullptr;
}

bool ReplacementFile::MakeHiddenFolder() {
    if (hiddenFolderFd_ < 0) std::tie(hiddenFolder_, hiddenFolderFd_) = MakePrivateFolder(folderFd_);
    return hiddenFolderFd_ >= 0;
}

bool ReplacementFile::OpenHidden() {
    if (!MakeHiddenFolder()) return false;
    // O_EXCL: never write through what is already there.
    const int fd = ::openat(hiddenFolderFd_, kHiddenFileName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) file_ = ::fdopen(fd, "w+b");
    if (!file_) {
        if (fd >= 0) ::close(fd);
        RemoveHiddenFolder();
        return false;
    }
    hidden_ = true;
    return true;
}

void ReplacementFile::RemoveHiddenFolder() {
    if (hidden_ && NamesEntry(hiddenFolderFd_, kHiddenFileName, self_)) ::unlinkat(hiddenFolderFd_, kHiddenFileName, 0);
    hidden_ = false;
    struct stat held {};
    // By its name, only while that still names the folder held open.
    if (hiddenFolderFd_ >= 0 && ::fstat(hiddenFolderFd_, &held) == 0 && NamesEntry(folderFd_, hiddenFolder_, held))
        ::unlinkat(folderFd_, hiddenFolder_.c_str(), AT_REMOVEDIR);
    if (hiddenFolderFd_ >= 0) ::close(hiddenFolderFd_);
    hiddenFolderFd_ = -1;
    hiddenFolder_.clear();
}

ReplacementFile::~ReplacementFile() {
    // Closed first: a FUSE file system keeps an open file that loses its last name under another
    // hidden name until it is closed, and the private folder would not be empty.
    if (file_) std::fclose(file_);
    RemoveHiddenFolder();
    turn_.reset();
    if (folderFd_ >= 0) ::close(folderFd_);
}

bool ReplacementFile::Place() {
    const int fd = ::fileno(file_);
    // Names are taken in the folder held open, and a hidden file moves out of its private
    // folder, where no one else can change a name: what moves is this file.
    auto nameIn = [&](const std::string& candidate) { return candidate.substr(folder_.size()); };
    bool linked = false;
    if (placement_.keepExisting) {
        placed_ = TakeFreeName(path_, [&](const std::string& candidate) {
            // Where the move is made as a second name, the hidden one goes once the file is
            // closed: on a FUSE store an open file that loses its last name lingers under
            // another hidden name until then, and the private folder would not go.
            return hidden_ ? RenameNoReplaceAt(hiddenFolderFd_, kHiddenFileName, folderFd_, nameIn(candidate), &linked)
                           : LinkOpenFile(fd, folderFd_, nameIn(candidate));
        });
        if (placed_.empty()) return false;
    } else {
        // An unnamed file gets a name in a private folder for the moment of the rename.
        if (!hidden_) {
            if (!MakeHiddenFolder() || LinkOpenFile(fd, hiddenFolderFd_, kHiddenFileName) != 0) return false;
            hidden_ = true;
        }
        if (::renameat(hiddenFolderFd_, kHiddenFileName, folderFd_, nameIn(path_).c_str()) != 0) return false;
        placed_ = path_;
    }
    hidden_ = linked;
    return NamesEntry(folderFd_, nameIn(placed_), self_);
}

bool ReplacementFile::Commit() {
    if (!file_) return false;
    const int fd = ::fileno(file_);
    // Whole, on the disk when asked, and closing well, before it takes the name: a failure
    // leaves the file at the name as it was.
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
    if (ok && placement_.durable) ok = ::fsync(fd) == 0;
    ok = ok && CloseWouldSucceed(fd) && Place();
    struct stat placed {};
    const bool known = ok && ::fstat(fd, &placed) == 0;  // which file took the name
    // The last close changes nothing: the data went out before the file took its name, and a
    // file that has taken it is placed, whatever the store reports now.
    std::fclose(file_);
    file_ = nullptr;
    // What is cleaned up goes after the close, as in the destructor: a FUSE store keeps an open
    // file that loses its last name under a hidden name of its own.
    if (ok && placement_.durable) ok = SyncFolderAt(folderFd_);
    if (!ok && !placed_.empty() && placement_.keepExisting) {
        const std::string name = placed_.substr(folder_.size());
        if (NamesEntry(folderFd_, name, self_)) ::unlinkat(folderFd_, name.c_str(), 0);  // a kept file that failed
    }
    RemoveHiddenFolder();
    turn_.reset();
    if (!ok) placed_.clear();
    if (ok && known && placement_.placed) placement_.placed(placed);
    return ok;
}

std::string ReplacementFile::OpenPath() const { return file_ ? ProcPath(::fileno(file_)) : std::string(); }

}  // namespace vc::fs
