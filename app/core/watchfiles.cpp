#include "watchfiles.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "folderlist.h"
#include "folderturn.h"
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

// Moves name in the folder open at from into the folder open at to, under the name or the
// first free "(NEW%03d)" variant of it; never replaces anything. The name taken, or "".
std::string MoveFree(int from, const std::string& name, int to, const std::string& target) {
    return vc::fs::TakeFreeName(
        target, [&](const std::string& candidate) { return vc::fs::RenameNoReplaceAt(from, name, to, candidate); });
}

// Removes the private folder open at fd, named name in parent, while that name still names it.
void RemovePrivateFolder(int parent, const std::string& name, int fd) {
    struct stat held {};
    if (::fstat(fd, &held) == 0 && vc::fs::NamesEntry(parent, name, held))
        ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
    ::close(fd);
}

// The mark of a private folder made to delete a source in: a file that no folder made for
// another purpose holds ("_converted" and "_failed" take only PDF files), made in it before the
// source is moved in.
constexpr char kDeletingMark[] = ".vcdelete";

// Whether the folder open at fd holds the mark, as the program makes it: a regular file of this
// process's user with no other name, never a link.
bool HasDeletingMark(int fd) {
    struct stat st {};
    return ::fstatat(fd, kDeletingMark, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           st.st_uid == ::geteuid() && st.st_nlink == 1;
}

// Takes the mark out of the marked folder open at fd when nothing else is left in it: whether the
// folder is empty now.
bool EmptiedOfMark(int fd) {
    const std::vector<std::string> left = vc::fs::FolderNames(fd);
    if (left == std::vector<std::string>{kDeletingMark}) return ::unlinkat(fd, kDeletingMark, 0) == 0;
    return left.empty();
}

// A run killed while it deleted a source leaves the source in a private folder: put back into
// the folder open at folderFd under a free name, so that nothing that may not have been
// converted is lost. Only PDF files, from a folder of this process's user that the program
// made to delete in (IsPrivateFolder, and its mark), a minute old, that holds no page (a page
// writer's private folder is the page sweep's); such a folder left empty goes. All in the
// folder's turn where changes need it. True when something was put back.
bool PutBackLeftSources(int folderFd, const std::string& name) {
    struct stat st {};
    struct stat holder {};
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(folderFd, &holder) != 0 ||
        !vc::fs::IsPrivateFolder(st, holder) || std::time(nullptr) - st.st_mtim.tv_sec < vc::fs::kStaleSeconds)
        return false;
    const vc::fs::ChangeTurn turn(folderFd);
    if (!turn.ok()) return false;
    const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat held {};
    if (fd < 0 || ::fstat(fd, &held) != 0 || !SameEntry(held, st)) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    const std::vector<std::string> left = vc::fs::FolderNames(fd);
    const bool marked = HasDeletingMark(fd);
    if (std::find(left.begin(), left.end(), vc::fs::kHiddenFileName) != left.end() || (!marked && !left.empty())) {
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
    if (marked ? EmptiedOfMark(fd) : vc::fs::FolderNames(fd).empty()) RemovePrivateFolder(folderFd, name, fd);
    else ::close(fd);
    return putBack;
}

// Only inside a folder that exists: a watched folder that went away is not made again. The turn
// only when one is missing: a pass that makes nothing changes nothing.
void MakeBookkeepingFolders(int folderFd) {
    struct stat st {};
    const auto missing = [&](const char* name) { return ::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0; };
    if (!missing(kConvertedFolder) && !missing(kFailedFolder)) return;
    const vc::fs::ChangeTurn turn(folderFd);
    if (!turn.ok()) return;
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

WatchTree::WatchTree(const std::string& root)
    : path_(vc::fs::WithFinalSlash(root)), root_(vc::fs::OpenFolderPath(path_)) {}

std::vector<WatchFileEntry> WatchTree::Scan(const WatchScan& scan) const {
    std::vector<WatchFileEntry> list;
    if (root_) ScanTree(root_.get(), path_, "", scan, false, list);
    return list;
}

int WatchTree::OpenFolder(const WatchFileEntry& entry) const {
    if (!root_) return -1;
    int current = ::fcntl(root_.get(), F_DUPFD_CLOEXEC, 0);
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
        source->file_ = vc::fs::OpenTrusted(source->folder_, entry.name);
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

std::string WatchSource::ReadPath() const { return vc::fs::ProcPath(file_); }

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

std::optional<bool> WatchSource::Writing() const { return vc::fs::OpenForWriting(file_); }

bool WatchSource::KeptInPlace(SourceMove& move) const {
    move.changed = !Unchanged();
    move.writing = !move.changed && Writing().value_or(false);
    return move.changed || move.writing;
}

SourceMove WatchSource::Delete() {
    SourceMove move;
    if (KeptInPlace(move)) return move;
    const vc::fs::ChangeTurn turn(folder_);
    if (!turn.ok()) return move;
    const auto [privateName, privateFd] = vc::fs::MakePrivateFolder(folder_);
    if (privateFd < 0) return move;
    // Marked before the source goes in: what a killed run leaves is known for a source's folder.
    const int mark = ::openat(privateFd, kDeletingMark, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const bool marked = mark >= 0 && ::close(mark) == 0;
    if (marked && ::renameat(folder_, name_.c_str(), privateFd, name_.c_str()) == 0) {
        // Another version put at the name, or the file rewritten, just before the move is not
        // the file converted.
        move.changed = !IsConverted(privateFd, name_);
        move.deleted = !move.changed && ::unlinkat(privateFd, name_.c_str(), 0) == 0;
        if (!move.deleted) PutBack(privateFd, name_);
    }
    if (marked) EmptiedOfMark(privateFd);
    RemovePrivateFolder(folder_, privateName, privateFd);
    return move;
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
    SourceMove move;
    const Fd into(OpenSubfolder(subfolder));
    move.refused = !into;
    if (move.refused || KeptInPlace(move)) return move;
    const vc::fs::ChangeTurn turn(folder_);
    if (!turn.ok()) return move;
    const std::string taken = MoveFree(folder_, name_, into.get(), SplitPathParts(name_).name + ".pdf");
    if (taken.empty()) return move;
    if (!IsConverted(into.get(), taken)) {
        PutBack(into.get(), taken);
        move.changed = true;
        return move;
    }
    move.movedTo = path_.substr(0, path_.size() - name_.size()) + subfolder + "/" + taken;
    return move;
}

}  // namespace vc
