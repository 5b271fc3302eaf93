#include "watchfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <utility>

#include "folderlist.h"
#include "fsutil.h"
#include "namepattern.h"
#include "textutil.h"

namespace vc {

bool TimesSettled(const FileStamp& stamp, const timespec& now, bool changeTimeKept) {
    if (!changeTimeKept) return true;
    const FileTime clock{now.tv_sec, now.tv_nsec};
    const FileTime settledBefore{now.tv_sec - kSettleSeconds, now.tv_nsec};
    const bool changedRecently = stamp.ctime > settledBefore;  // or ahead of the clock
    const bool modifiedRecently = stamp.mtime > settledBefore && stamp.mtime <= clock;
    return !changedRecently && !modifiedRecently;
}

std::optional<FileId> FolderIdOf(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return vc::fs::IdOf(st);
}

namespace {

using vc::fs::Fd;
using vc::fs::IdOf;
using vc::fs::SameEntry;
using vc::fs::StampOf;

// A file or private folder changed this recently may still be in the hands of its run.
constexpr time_t kStaleSeconds = 60;
// Links followed in resolving one name, as the kernel allows.
constexpr int kMaxLinks = 40;

bool KernelKeepsChangeTime(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return false;
    // Local file systems whose change time only the kernel sets. FUSE, NFS, SMB, FAT and
    // exFAT take it from the writer or a server, or have none of their own.
    switch (static_cast<unsigned long>(fs.f_type)) {
        case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case RAMFS_MAGIC:
        case F2FS_SUPER_MAGIC:
        case OVERLAYFS_SUPER_MAGIC:
        case REISERFS_SUPER_MAGIC:
        case 0x3153464aUL:  // JFS
        case 0x2fc12fc1UL:  // ZFS
        case 0xca451a4eUL:  // bcachefs
            return true;
        default: return false;
    }
}

// A link the watch follows: one of this process's user or of root.
bool TrustedLink(const struct stat& link) { return link.st_uid == ::geteuid() || link.st_uid == 0; }

int Dup(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

// Opens path (absolute, or relative to the folder open at at) as O_PATH, following a link only
// when TrustedLink allows it, at every part of the path and of each link's text. -1 otherwise.
int OpenTrusted(int at, const std::string& path, int& links) {
    int current = path.starts_with('/') || at == AT_FDCWD
                      ? ::open(path.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC)
                      : Dup(at);
    if (current < 0) return -1;
    for (size_t start = 0; start < path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        int next = ::openat(current, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (next >= 0 && ::fstat(next, &st) == 0 && S_ISLNK(st.st_mode)) {
            // The link's owner and its text come from the one entry opened.
            char target[PATH_MAX];
            const ssize_t n =
                TrustedLink(st) && ++links <= kMaxLinks ? ::readlinkat(next, "", target, sizeof target) : -1;
            ::close(next);
            next =
                n > 0 && size_t(n) < sizeof target ? OpenTrusted(current, std::string(target, size_t(n)), links) : -1;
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

// The names in the folder open at dirFd, without "." and "..".
std::vector<std::string> Names(int dirFd) {
    std::vector<std::string> names;
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return names;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return names;
    }
    while (const struct dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

// Moves name in the folder open at from into the folder open at to, under the name or the
// first free "(NEW%03d)" variant of it; never replaces anything. The name taken, or "".
std::string MoveFree(int from, const std::string& name, int to, const std::string& target) {
    return vc::fs::TakeFreeName(
        target, [&](const std::string& candidate) { return vc::fs::RenameNoReplaceAt(from, name, to, candidate); });
}

// A private folder of this process's user in the folder open at parent (mode 0700, a name
// IsTemporaryName knows), where no other user can rename anything: its name, and it opened.
std::pair<std::string, int> MakePrivateFolder(int parent) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        unsigned bits = 0;
        if (::getrandom(&bits, sizeof bits, 0) != ssize_t(sizeof bits)) return {{}, -1};
        char name[32];
        std::snprintf(name, sizeof name, ".vc%08x.part", bits);
        if (::mkdirat(parent, name, 0700) != 0) {
            if (errno == EEXIST) continue;
            return {{}, -1};
        }
        const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid()) return {name, fd};
        if (fd >= 0) ::close(fd);
        return {{}, -1};
    }
    return {{}, -1};
}

// Removes the private folder open at fd, named name in parent, while that name still names it.
void RemovePrivateFolder(int parent, const std::string& name, int fd) {
    struct stat held {};
    if (::fstat(fd, &held) == 0 && vc::fs::NamesEntry(parent, name, held))
        ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
    ::close(fd);
}

// Whether a folder (st) in the folder holding it (holder) is one that MakePrivateFolder made: its
// mode is exactly 0700, where another folder renamed to such a name (a "_converted" of this user
// that another user renamed in a folder of his) has other bits. Where the store keeps no modes
// of its own (exFAT through FUSE shows every folder 0777) a folder with the mode and owners of
// the folder holding it is taken too: whoever may rename it there may rename what it holds
// anyway.
bool MadePrivate(const struct stat& st, const struct stat& holder) {
    if ((st.st_mode & 07777) == 0700) return true;
    return (st.st_mode & 07777) == (holder.st_mode & 07777) && st.st_uid == holder.st_uid && st.st_gid == holder.st_gid;
}

// A run killed while it deleted a source leaves the source in a private folder: put back into
// the folder open at folderFd under a free name, so that nothing that may not have been
// converted is lost. Only PDF files, from a folder of this process's user that the program
// made (MadePrivate), a minute old, that holds no page (a page writer's private folder is the
// page sweep's). True when something was put back.
bool PutBackLeftSources(int folderFd, const std::string& name) {
    struct stat st {};
    struct stat holder {};
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid() || ::fstat(folderFd, &holder) != 0 || !MadePrivate(st, holder) ||
        std::time(nullptr) - st.st_mtim.tv_sec < kStaleSeconds)
        return false;
    const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat held {};
    if (fd < 0 || ::fstat(fd, &held) != 0 || !SameEntry(held, st)) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    const std::vector<std::string> left = Names(fd);
    if (std::find(left.begin(), left.end(), vc::fs::kHiddenFileName) != left.end()) {
        ::close(fd);
        return false;
    }
    bool putBack = false;
    for (const std::string& source : left) {
        struct stat entry {};
        if (!EqualsAsciiNoCase(SplitPathParts(source).ext, ".pdf") ||
            ::fstatat(fd, source.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(entry.st_mode))
            continue;
        putBack = !MoveFree(fd, source, folderFd, source).empty() || putBack;
    }
    if (Names(fd).empty()) RemovePrivateFolder(folderFd, name, fd);
    else ::close(fd);
    return putBack;
}

// Only inside a folder that exists: a watched folder that went away is not made again.
void MakeBookkeepingFolders(int folderFd) {
    ::mkdirat(folderFd, kConvertedFolder, 0777);
    ::mkdirat(folderFd, kFailedFolder, 0777);
}

// insideOutput: the folder lies in the output folder (or is it).
void ScanTree(int folderFd, const std::string& path, const std::string& below, const WatchScan& scan, bool insideOutput,
              std::vector<WatchFileEntry>& list) {
    struct stat st {};
    if (::fstat(folderFd, &st) != 0) return;
    const FileId id = IdOf(st);
    if (!insideOutput && scan.outputFolder) insideOutput = id == scan.outputFolder;
    vc::fs::PdfListing listing = vc::fs::ListPdfFolderAt(folderFd);
    bool putBack = false;
    for (const std::string& name : listing.folders)
        if (vc::fs::IsTemporaryName(name)) putBack = PutBackLeftSources(folderFd, name) || putBack;
    if (putBack) listing = vc::fs::ListPdfFolderAt(folderFd);
    for (const std::string& name : listing.files) list.push_back({path + name, below, id, name});
    if (scan.intervalMode && !insideOutput) MakeBookkeepingFolders(folderFd);
    if (!scan.subfolders) return;
    for (const std::string& name : listing.folders) {
        if (EqualsAsciiNoCase(name, kConvertedFolder) || EqualsAsciiNoCase(name, kFailedFolder) ||
            vc::fs::IsTemporaryName(name))
            continue;
        // The folder itself, never a link put at its name since it was listed.
        const Fd sub(::openat(folderFd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub) ScanTree(sub.get(), path + name + "/", below + name + "/", scan, insideOutput, list);
    }
}

}  // namespace

namespace {

// The folder at path, opened (O_PATH) as OpenTrusted allows; -1 when it is no folder.
int OpenTrustedFolder(const std::string& path) {
    int links = 0;
    const int fd = path.empty() ? -1 : OpenTrusted(AT_FDCWD, path, links);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

WatchTree::WatchTree(const std::string& root) : path_(vc::fs::WithFinalSlash(root)), root_(OpenTrustedFolder(path_)) {}

std::vector<WatchFileEntry> WatchTree::Scan(const WatchScan& scan) const {
    std::vector<WatchFileEntry> list;
    if (root_) ScanTree(root_.get(), path_, "", scan, false, list);
    return list;
}

int WatchTree::OpenFolder(const WatchFileEntry& entry) const {
    if (!root_) return -1;
    int current = Dup(root_.get());
    for (size_t start = 0; current >= 0 && start < entry.folder.size();) {
        const size_t end = entry.folder.find('/', start);
        if (end == std::string::npos) break;
        const std::string part = entry.folder.substr(start, end - start);
        start = end + 1;
        const int next = ::openat(current, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(current);
        current = next;
    }
    struct stat st {};
    if (current >= 0 && (::fstat(current, &st) != 0 || !(IdOf(st) == entry.folderId))) {
        ::close(current);
        current = -1;
    }
    return current;
}

std::unique_ptr<WatchSource> WatchSource::Open(const WatchTree& tree, const WatchFileEntry& entry) {
    std::unique_ptr<WatchSource> source(new WatchSource);
    source->path_ = entry.path;
    source->name_ = entry.name;
    source->folder_ = tree.OpenFolder(entry);
    if (source->folder_ < 0) return nullptr;
    const int named = ::openat(source->folder_, entry.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (named < 0 || ::fstat(named, &source->entry_) != 0) {
        if (named >= 0) ::close(named);
        return nullptr;
    }
    if (S_ISLNK(source->entry_.st_mode)) {
        ::close(named);
        int links = 0;
        source->file_ = OpenTrusted(source->folder_, entry.name, links);
    } else {
        source->file_ = named;
    }
    struct stat st {};
    if (source->file_ < 0 || ::fstat(source->file_, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    source->stamp_ = StampOf(st);
    source->changeTimeKept_ = KernelKeepsChangeTime(source->file_);
    return source;
}

WatchSource::~WatchSource() {
    for (int fd : {file_, folder_})
        if (fd >= 0) ::close(fd);
}

std::string WatchSource::ReadPath() const { return "/proc/self/fd/" + std::to_string(file_); }

bool WatchSource::IsEntry(int folder, const std::string& name) const {
    return vc::fs::NamesEntry(folder, name, entry_);
}

bool WatchSource::IsConverted(int folder, const std::string& name) const {
    struct stat st {};
    if (!IsEntry(folder, name) || ::fstat(file_, &st) != 0) return false;
    const FileStamp now = StampOf(st);
    // FAT through FUSE sets the modification time as it renames: where the kernel does not keep
    // the times, only the size tells.
    return now.size == stamp_.size && (!changeTimeKept_ || now.mtime == stamp_.mtime);
}

bool WatchSource::StillNamed() const { return IsEntry(folder_, name_); }

bool WatchSource::Unchanged() const {
    struct stat st {};
    return StillNamed() && ::fstat(file_, &st) == 0 && StampOf(st) == stamp_;
}

void WatchSource::PutBack(int from, const std::string& name) const {
    static_cast<void>(MoveFree(from, name, folder_, name_));
}

bool WatchSource::Delete(bool& changed) {
    changed = !Unchanged();
    if (changed) return false;
    const auto [privateName, privateFd] = MakePrivateFolder(folder_);
    if (privateFd < 0) return false;
    bool deleted = false;
    if (::renameat(folder_, name_.c_str(), privateFd, name_.c_str()) == 0) {
        // Another version put at the name, or the file rewritten, just before the move is not
        // the file converted.
        changed = !IsConverted(privateFd, name_);
        deleted = !changed && ::unlinkat(privateFd, name_.c_str(), 0) == 0;
        if (!deleted) PutBack(privateFd, name_);
    }
    RemovePrivateFolder(folder_, privateName, privateFd);
    return deleted;
}

int WatchSource::OpenSubfolder(const char* subfolder) const {
    struct stat holder {};
    if (::fstat(folder_, &holder) != 0) return -1;
    // The subfolder itself, never a link at its name; a folder of this user or of the folder's
    // owner (who may move the folder's entries anyway).
    const int into = ::openat(folder_, subfolder, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (into >= 0 && ::fstat(into, &st) == 0 && S_ISDIR(st.st_mode) &&
        (st.st_uid == ::geteuid() || st.st_uid == holder.st_uid))
        return into;
    if (into >= 0) ::close(into);
    return -1;
}

bool WatchSource::MayMoveInto(const char* subfolder) const { return static_cast<bool>(Fd(OpenSubfolder(subfolder))); }

SourceMove WatchSource::MoveInto(const char* subfolder) {
    const Fd into(OpenSubfolder(subfolder));
    if (!into) return {.movedTo = {}, .refused = true, .changed = false};
    if (!Unchanged()) return {.movedTo = {}, .refused = false, .changed = true};
    const std::string taken = MoveFree(folder_, name_, into.get(), SplitPathParts(name_).name + ".pdf");
    if (taken.empty()) return {};
    if (!IsConverted(into.get(), taken)) {
        PutBack(into.get(), taken);
        return {.movedTo = {}, .refused = false, .changed = true};
    }
    const std::string folder = path_.substr(0, path_.size() - name_.size());
    return {.movedTo = folder + subfolder + "/" + taken, .refused = false, .changed = false};
}

}  // namespace vc
