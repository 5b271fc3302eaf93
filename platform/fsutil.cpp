#include "fsutil.h"

#include <dirent.h>
#include <fcntl.h>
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
#include <vector>

#include "folderfd.h"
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

// Whether the kernel lets this process follow a link (st its lstat) in the folder holding it.
bool MayFollow(const std::string& holder, const struct stat& st) {
    struct stat folder {};
    return ::stat(holder.empty() ? "/" : holder.c_str(), &folder) == 0 && LinkFollowable(folder, st);
}

// A path with the links along it replaced by what they name, as the kernel resolves it.
struct LinkWalk {
    // Absolute, without a link on the way (the last part too, unless it is a link not
    // followed); "" for a loop, an unreadable or a refused link.
    std::string path;
    enum Refusal { kNone, kInFolder, kAtEnd } refused = kNone;  // where a link MayFollow refuses is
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
        if (!MayFollow(done, st)) return last ? LinkWalk{next, LinkWalk::kAtEnd} : LinkWalk{{}, LinkWalk::kInFolder};
        char target[PATH_MAX];
        const ssize_t n = ::readlink(next.c_str(), target, sizeof target);
        if (n <= 0 || size_t(n) >= sizeof target || ++links > 40) return {};
        if (target[0] == '/') done.clear();
        push(std::string(target, size_t(n)));
    }
    return {done.empty() ? "/" : done};
}

}  // namespace

bool LinkFollowable(const struct stat& folder, const struct stat& link) {
    const bool shared = (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    return !shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

bool MayFollowLinks(const std::string& path) { return WalkLinks(path, true).refused == LinkWalk::kNone; }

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

std::string TempName(std::random_device& random) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%08x%s", kTempPrefix, unsigned(random()), kTempSuffix);
    return name;
}

// The open file's own path in /proc, through which an unnamed file gets a name.
std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Gives an open file a name in the folder open at folder: 0, EEXIST when the name is taken, or
// another errno.
int LinkOpenFile(int fd, int folder, const std::string& to) {
    return ::linkat(AT_FDCWD, ProcPath(fd).c_str(), folder, to.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// How many "(NEW%03d)" variants of a name are tried.
constexpr long long kMaxVariants = 1000000;

}  // namespace

bool IsTemporaryName(std::string_view name) {
    constexpr std::string_view prefix = kTempPrefix, suffix = kTempSuffix;
    if (name.size() != prefix.size() + 8 + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return false;
    const std::string_view hex = name.substr(prefix.size(), 8);
    return std::all_of(hex.begin(), hex.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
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

// A record holds the reserved name, then, once the empty file is made there, a NUL and that
// file's device and inode number ("dev ino"). It is made anew for each name, never cut back:
// fusefat loses track of a file's clusters when an open file is cut back and written.
// Starts the record of a name: its descriptor, open for the file's identity, or -1 (errno).
int StartRecord(const ReservationRecord& record, const std::string& to) {
    if (::unlinkat(record.folder, record.name, 0) != 0 && errno != ENOENT) return -1;
    const int fd =
        ::openat(record.folder, record.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd >= 0 && ::write(fd, to.data(), to.size()) != ssize_t(to.size())) {
        const int error = errno ? errno : EIO;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Adds the reservation's identity to the record open at fd.
void FinishRecord(int fd, const struct stat& reserved) {
    char text[128];
    const int n = std::snprintf(
        text + 1, sizeof text - 1, "%llu %llu %lld %lld", static_cast<unsigned long long>(reserved.st_dev),
        static_cast<unsigned long long>(reserved.st_ino), static_cast<long long>(reserved.st_mtim.tv_sec),
        static_cast<long long>(reserved.st_mtim.tv_nsec));
    text[0] = '\0';
    if (n > 0) static_cast<void>(::write(fd, text, size_t(n) + 1));
}

// Renames from over an empty file made exclusively at to, which no other writer can make too.
int RenameOverReservation(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                          const ReservationRecord* record) {
    struct stat st {};
    if (::fstatat(toFolder, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    const int recordFd = record ? StartRecord(*record, to) : -1;
    if (record && recordFd < 0) return errno;
    const int fd =
        ::openat(toFolder, to.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    const int error = errno;
    struct stat reserved {};
    const bool made = fd >= 0 && ::fstat(fd, &reserved) == 0;
    if (made && recordFd >= 0) FinishRecord(recordFd, reserved);
    if (recordFd >= 0) ::close(recordFd);
    if (fd < 0) return error;
    const bool ours = made && NamesEntry(toFolder, to, reserved);
    // Closed before it is renamed over: a FUSE store keeps an open file that loses its last name
    // under a hidden name of its own.
    ::close(fd);
    if (!ours) return EEXIST;  // what is there now is not the reservation: it stays
    if (::renameat(fromFolder, from.c_str(), toFolder, to.c_str()) == 0) return 0;
    const int renameError = errno;
    if (NamesEntry(toFolder, to, reserved)) ::unlinkat(toFolder, to.c_str(), 0);
    return renameError;
}

}  // namespace

int RenameNoReplaceAt(int fromFolder, const std::string& from, int toFolder, const std::string& to, bool* fromKept,
                      const ReservationRecord* record) {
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
    return RenameOverReservation(fromFolder, from, toFolder, to, record);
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

ReservationNote ReadReservationRecord(int folder, const char* name) {
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    char text[NAME_MAX + 64];
    struct stat st {};
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) n = ::read(fd, text, sizeof text);
    ::close(fd);
    if (n <= 0) return {};
    const std::string_view all(text, size_t(n));
    ReservationNote note;
    note.name = all.substr(0, all.find('\0'));
    if (note.name.empty() || note.name.size() > NAME_MAX || note.name == "." || note.name == ".." ||
        note.name.find('/') != std::string::npos)
        return {};
    if (note.name.size() < all.size()) {
        unsigned long long dev = 0, ino = 0;
        long long sec = 0, nsec = 0;
        const std::string identity(all.substr(note.name.size() + 1));
        if (std::sscanf(identity.c_str(), "%llu %llu %lld %lld", &dev, &ino, &sec, &nsec) == 4) {
            note.made = true;
            note.id = {static_cast<dev_t>(dev), static_cast<ino_t>(ino)};
            note.mtime = {sec, nsec};
        }
    }
    return note;
}

bool ReservationNote::IsFile(const struct stat& st) const {
    const FileStamp stamp = StampOf(st);
    return made && stamp.id.dev == id.dev && (stamp.id.ino == id.ino || stamp.mtime == mtime);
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
    if (!(!hiddenName && OpenUnnamed()) && !OpenHidden()) return;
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
    if (hiddenFolderFd_ >= 0) return true;
    std::random_device random;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string name = TempName(random);
        if (::mkdirat(folderFd_, name.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        hiddenFolder_ = name;
        hiddenFolderFd_ = ::openat(folderFd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        // Another user who may write to the folder could have put a folder of his own there.
        if (hiddenFolderFd_ >= 0 && ::fstat(hiddenFolderFd_, &st) == 0 && st.st_uid == ::geteuid()) return true;
        RemoveHiddenFolder();
        return false;
    }
    return false;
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
    if (hiddenFolderFd_ >= 0) ::unlinkat(hiddenFolderFd_, kReservationRecordName, 0);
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
    if (folderFd_ >= 0) ::close(folderFd_);
}

bool ReplacementFile::Place() {
    const int fd = ::fileno(file_);
    // Names are taken in the folder held open, and a hidden file moves out of its private
    // folder, where no one else can change a name: what moves is this file.
    auto nameIn = [&](const std::string& candidate) { return candidate.substr(folder_.size()); };
    bool linked = false;
    // Where the name is reserved first, the private folder records it meanwhile.
    const ReservationRecord record{hiddenFolderFd_, kReservationRecordName};
    if (placement_.keepExisting) {
        placed_ = TakeFreeName(path_, [&](const std::string& candidate) {
            // Where the move is made as a second name, the hidden one goes once the file is
            // closed: on a FUSE store an open file that loses its last name lingers under
            // another hidden name until then, and the private folder would not go.
            return hidden_ ? RenameNoReplaceAt(hiddenFolderFd_, kHiddenFileName, folderFd_, nameIn(candidate), &linked,
                                               &record)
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
    if (!ok) placed_.clear();
    if (ok && known && placement_.placed) placement_.placed(placed);
    return ok;
}

std::string ReplacementFile::OpenPath() const { return file_ ? ProcPath(::fileno(file_)) : std::string(); }

}  // namespace vc::fs
