// File-system primitives shared by the engine and the application (Linux forms).
#pragma once

#include <cstddef>
#include <sys/stat.h>

#include <compare>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vc::fs {

class ChangeTurn;

// Absolute and lexically normal, without resolving symbolic links; "" when it cannot be made.
std::string FullPath(const std::string& path);
// A regular file that opens for reading (non-blocking, so a FIFO never hangs).
bool FileExists(const std::string& path);
// A folder that can be entered (stat + X_OK); never changes the working folder.
bool FolderExists(const std::string& path);
// Creates every missing folder along the path (mode 0777 less umask); the part after the
// last '/' is a folder only when the path ends in '/'. Links on the way are followed only as
// OpenTrusted (folderfd.h) follows them. True when that folder exists after.
bool CreateFolderChain(const std::string& path);
// A file or private folder of the program changed this recently may still be in the hands of
// its writer; what killed runs left is known only once it is this old.
inline constexpr long kStaleSeconds = 60;
// The path under /proc of an open file, through which it is opened anew or given a name.
std::string ProcPath(int fd);
// The folder with a final '/' (added when missing; "" stays "").
std::string WithFinalSlash(std::string folder);
// The running program's folder, ending in '/'; "" when it cannot be known.
std::string AppFolder();
// Number of Unicode code points of a UTF-8 text.
size_t CharCount(const std::string& utf8);
// A UTF-8 text cut to at most maxChars characters (code points).
std::string CutChars(std::string_view utf8, size_t maxChars);

// How a finished file takes its name.
struct Placement {
    // Nothing at the name is ever replaced (a link there counts as taken, and is not
    // followed): when the name is taken, the file takes the first free "(NEW%03d)" variant
    // of it (NewNameVariant) instead.
    bool keepExisting = false;
    // The file's bytes and its entry in its folder are on the disk when Commit returns.
    bool durable = false;
    // Told, when Commit succeeds, the file's status as its descriptor gave it once the file had
    // taken its name: which file it is, whatever the name leads to later. May be empty.
    std::function<void(const struct stat&)> placed = nullptr;
};

// The n-th "(NEW%03d)" variant of a path (n from 1), put before the extension of its last
// part: "out/a.jpg" gives "out/a(NEW001).jpg"; from 1000 on the number has more digits.
std::string NewNameVariant(const std::string& path, long long n);
// Any entry at the path, also one that cannot be read (a file, a folder, a dangling link).
bool EntryExists(const std::string& path);
// The first "(NEW%03d)" variant of the path that names no entry now.
std::string FirstFreeVariant(const std::string& path);
// Gives something the path, or when that is taken its "(NEW%03d)" variants in order, through
// take (0 when done, EEXIST when the name is taken, another errno when it cannot be done): the
// name it took, "" on another error. For a rename or link that never replaces anything.
[[nodiscard]] std::string TakeFreeName(const std::string& path, const std::function<int(const std::string&)>& take);
// Which entry a status is of: its device and inode number.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    auto operator<=>(const FileId&) const = default;
};
inline FileId IdOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }
// Renames without replacing anything at to, each name relative to an open folder (or
// AT_FDCWD): 0, EEXIST when to is taken, or another errno. With fromKept, where the rename is
// made as a second name the first one stays, for the caller to remove, and *fromKept says so.
// Where neither the no-replace flag nor a second name can be had (exFAT and FAT have no hard
// links; protected_hardlinks refuses one to a file of another user), from is renamed only onto
// a name found free in the program's turn at the folder of to (FolderTurn, folderturn.h): a
// program that makes something at that name in that instant without taking its turn loses it.
// Where that turn cannot be had, the errno of the lock (EWOULDBLOCK when it was kept from us).
[[nodiscard]] int RenameNoReplaceAt(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                                    bool* fromKept = nullptr);
// Flushes a folder's entries to the disk ("" is the working folder). True when it did.
[[nodiscard]] bool SyncFolder(const std::string& folder);
// Locks the open file for writing, over the whole file, with an open-file-description lock:
// held by this open file (not by the process), so that neither another process nor another
// open of it in this process gets it, and NFS takes it to its server. The descriptor must be
// open for writing (else false). wait: until the lock is free; else false at once when it is
// held. Released when the last descriptor of this open file closes.
[[nodiscard]] bool LockFile(int fd, bool wait);
// Whether a process of this machine has the file open at fd (any descriptor of it) open for
// writing: asked by taking a read lease on it, which the kernel refuses while any process holds
// the file open for writing, and giving it back at once. Nothing where that cannot be known: a
// file of another user (a lease needs its owner, or CAP_LEASE), a store without leases (NFS).
std::optional<bool> OpenForWriting(int fd);
// Whether two statuses are of one entry: the same device and inode number.
inline bool SameEntry(const struct stat& a, const struct stat& b) { return IdOf(a) == IdOf(b); }
// A time of a file: seconds and nanoseconds, compared as a pair, so that a date centuries ahead
// overflows nothing.
struct FileTime {
    long long sec = 0;
    long long nsec = 0;
    auto operator<=>(const FileTime&) const = default;
};
// A file as a look finds it: which file it is, its size, and its modification and change times
// (a file rewritten in place with its old modification time put back has a new change time),
// so that another file that takes its inode number once it is gone is told from it.
struct FileStamp {
    FileId id;
    long long size = 0;
    FileTime mtime;
    FileTime ctime;
    auto operator<=>(const FileStamp&) const = default;
};
inline FileStamp StampOf(const struct stat& st) {
    return {IdOf(st),
            static_cast<long long>(st.st_size),
            {st.st_mtim.tv_sec, st.st_mtim.tv_nsec},
            {st.st_ctim.tv_sec, st.st_ctim.tv_nsec}};
}
// Whether the name in the folder open at folder names that entry itself (entry: its status; a
// link to it, or anything put in its place since, is another).
bool NamesEntry(int folder, const std::string& name, const struct stat& entry);

// Exactly the name of the program's private folders (and of a hidden file of earlier
// versions): ".vc", eight lower-case hex digits, ".part".
bool IsTemporaryName(std::string_view name);
// A private folder made in the folder open at parent: mode 0700, of this process's user, a name
// IsTemporaryName knows, where no other user can rename anything. Its name and it opened
// (O_RDONLY), or "" and -1.
std::pair<std::string, int> MakePrivateFolder(int parent);
// Whether a folder (st) in the folder holding it (holder) is one that MakePrivateFolder made: a
// folder (not a link) of this process's user whose mode is exactly 0700, where another folder
// renamed to such a name (a "_converted" of this user that another user renamed in a folder of
// his) has other bits. Where the store keeps no modes of its own (exFAT through FUSE shows every
// folder 0777) a folder with the mode and owners of the folder holding it is taken too: whoever
// may rename it there may rename what it holds anyway.
bool IsPrivateFolder(const struct stat& st, const struct stat& holder);
// The name of a file in its private folder.
inline constexpr char kHiddenFileName[] = "page";

// A file written beside its target and put in its place on Commit, so that a failed write
// leaves an existing file of the target's name as it was and leaves no new file half written.
// By default the file replaces the target: a replaced file keeps its permissions (but never its
// set-uid, set-gid or sticky bit), and a link is followed and the file it names replaced the same
// way, the link staying. A link is followed only where TrustedLink (folderfd.h) allows it: one
// of this process's user or of root, at each link of a chain and at the folders on the way, the
// folder being opened under that rule. Where a link at the
// name may not be followed the name counts as taken, and the file is placed as with
// keepExisting; where a folder link may not be followed nothing is opened. A Placement may ask
// for the target never to be replaced, and for the file to be on the disk.
//
// The file is unnamed while it is written (O_TMPFILE) where the file system allows; elsewhere
// it is the file "page" in a private folder ".vc%08x.part" (mode 0700) beside the target, where
// no other user can rename anything. It takes its name from there (an unnamed file by way of
// there when it replaces), in the target's folder held open, so that what takes the name is this
// file. Where the folder has neither no-replace renames nor hard links (exFAT, FAT), a file that
// replaces nothing takes a name found free in the program's turn at the folder (FolderTurn), and
// is never renamed over another; on FAT served by fusefat, which breaks a folder that changes
// from two sides at once, the program's writers take turns at the folder for each file's whole
// life, from its making to its last cleanup (ChangeTurn). It is locked (LockFile) as long as
// this object holds it, so that RemoveStaleTemporaries leaves it alone, and a process killed
// while writing leaves no unnamed file behind. Where no temporary file can be made (no space,
// no inode, a folder we may not add to, a turn that cannot be had) nothing is opened: a target
// is never written in place. The stream is open for reading and writing.
class ReplacementFile {
public:
    // hiddenName: the file is made in its private folder from the start, for a writer that looks
    // where OpenPath leads before it writes (there an unnamed file has no name).
    explicit ReplacementFile(const std::string& path, Placement placement = {}, bool hiddenName = false);
    ~ReplacementFile();  // removes what was written unless committed
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    FILE* File() const { return file_; }  // null when the file could not be created
    // Flushes, checks that the file closes well (a store that reports a lost write only at a
    // close reports it there), puts it in its place (checked after) and closes it. True when the
    // file took its name, whatever the last close reports then: its data went out before. False,
    // with the file at the name as it was and nothing left behind, when a step before failed.
    // Durable: the folder is flushed after the close, and a file whose folder cannot be flushed
    // fails too; a kept file then goes again, while a replaced one is gone by then.
    [[nodiscard]] bool Commit();
    // Where Commit put the file ("" before, or after a failure).
    const std::string& PlacedPath() const { return placed_; }
    // The open file's path under /proc/self/fd, through which another writer of this process
    // (a library that takes a path) writes into this very file; "" when there is none.
    std::string OpenPath() const;

private:
    bool OpenUnnamed();
    bool MakeHiddenFolder();
    bool OpenHidden();
    void RemoveHiddenFolder();  // and the file's name in it
    bool Place();               // the file under its name, still open and locked

    std::string path_;  // the target, links followed unless keepExisting (then as given)
    std::string folder_;
    int folderFd_ = -1;
    std::string hiddenFolder_;  // the private folder's name in folder_, when there is one
    int hiddenFolderFd_ = -1;
    bool hidden_ = false;               // the file is named in the private folder
    std::unique_ptr<ChangeTurn> turn_;  // the folder's turn for the file's whole life (fusefat)
    std::string placed_;
    Placement placement_;
    FILE* file_ = nullptr;
    struct stat self_ {};  // the file's status when opened: its device and inode
};

}  // namespace vc::fs
