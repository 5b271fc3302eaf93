// The watched folder's files: the scan for PDF files, the looks that tell when a file has
// settled, and what becomes of a handled source (deleted, or moved into "_converted" or
// "_failed").
//
// A pass opens the watched folder once (WatchTree) and works only through what it opened:
// each folder below is opened relative to its opened parent without following a link, and
// reopened the same way and checked against the folder the scan saw; a source is opened
// through its folder (WatchSource), the engine reads that open file, and the source is
// deleted or moved only as the file that was converted. A link is followed only when it
// belongs to this process's user or to root: another user's link on the way to the watched
// folder makes the folder missing, and in the tree a file link of his is passed over.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "folderfd.h"
#include "fsutil.h"

namespace vc {

inline constexpr char kConvertedFolder[] = "_converted";
inline constexpr char kFailedFolder[] = "_failed";

// A file is taken once its stamp has not changed between two looks this far apart (by the
// steady clock) and its times are settled (TimesSettled): a single pass waits for that, a
// pass at an interval leaves it for a later pass.
constexpr int kSettleSeconds = 2;

using vc::fs::FileId;
using vc::fs::FileStamp;
using vc::fs::FileTime;

// Whether a file's times let it be taken at now (the real-time clock): its change time, which
// the kernel sets and no writer can hold back or push ahead, at least kSettleSeconds old and
// not ahead of the clock; and its modification time not within the last kSettleSeconds. A
// modification time ahead of the clock (a camera whose clock is wrong) does not hold a file
// back: its stamp still has to hold between two looks. Where the file system takes its times
// from the writer or a server (changeTimeKept false: exFAT, FAT, FUSE, NFS, SMB) the times
// prove nothing and the two looks alone decide.
bool TimesSettled(const FileStamp& stamp, const timespec& now, bool changeTimeKept = true);

// Which folder a folder is, whatever path leads to it.
std::optional<FileId> FolderIdOf(const std::string& folder);

// One PDF found by a scan.
struct WatchFileEntry {
    std::string path;    // its folder's path (ending in '/') followed by its name
    std::string folder;  // that folder below the watched one: "" or ending in '/'
    FileId folderId;     // that folder as the scan saw it
    std::string name;
};

struct WatchScan {
    bool subfolders = false;    // the folders below as well
    bool intervalMode = false;  // every scanned folder gets "_converted/" and "_failed/"
    // The output folder, when it is not the watched folder itself: no "_converted" or
    // "_failed" is made in it or in any folder below it.
    std::optional<FileId> outputFolder;
};

// The watched folder as one pass opened it.
class WatchTree {
public:
    // Opens the folder, following only links of this process's user or of root on the way.
    explicit WatchTree(const std::string& root);
    // False when the folder is missing, is not a folder, or lies behind another user's link.
    bool IsOpen() const { return static_cast<bool>(root_); }
    const std::string& Path() const { return path_; }  // as given, ending in '/'

    // The PDF files of the folder (regular files whose extension is ".pdf" in any case, or
    // links to such files), in name order; in interval mode its two subfolders are made then;
    // with subfolders, then each folder below in name order, depth first. "_converted" and
    // "_failed" in any case are not entered, nor a link to a folder, nor a private folder of
    // the program (".vc%08x.part"). The two subfolders are never made in the output folder or
    // below it. A source that a killed run left in a private folder of its own is put back
    // first, under a free name.
    std::vector<WatchFileEntry> Scan(const WatchScan& scan) const;

    // The entry's folder, reopened from the watched folder without following a link (O_PATH):
    // invalid when it is no longer the folder the scan saw.
    int OpenFolder(const WatchFileEntry& entry) const;

private:
    std::string path_;
    vc::fs::Fd root_;
};

// What a move into "_converted" or "_failed", or a deletion, did.
struct SourceMove {
    std::string movedTo;   // the path moved to; "" when the source was not moved
    bool deleted = false;  // deleted (Delete)
    bool refused = false;  // not moved: the subfolder is not one a source may be moved into
    bool changed = false;  // not moved: the file at the name is not the one converted
    bool writing = false;  // not moved: a process of this machine holds it open for writing
};

// A source opened through the folder that the scan saw.
class WatchSource {
public:
    // The entry's file as it is now: nothing when it went, when its folder is no longer the
    // one the scan saw, when it is no regular file, or when it is reached through a link of
    // another user (not this process's user, not root).
    static std::unique_ptr<WatchSource> Open(const WatchTree& tree, const WatchFileEntry& entry);
    WatchSource(const WatchSource&) = delete;
    WatchSource& operator=(const WatchSource&) = delete;
    ~WatchSource();

    const std::string& Path() const { return path_; }
    // The file's stamp as it was opened.
    const FileStamp& Stamp() const { return stamp_; }
    // Whether the kernel itself keeps the change times of its file system (ext4, XFS, Btrfs,
    // tmpfs and other local ones).
    bool ChangeTimeKept() const { return changeTimeKept_; }
    // A path that reads this very file, whatever is put at its name (/proc/self/fd).
    std::string ReadPath() const;

    // Whether the name still names the entry opened (its file may have been written to).
    bool StillNamed() const;
    // The name still names the entry opened, and the file has the stamp it was opened with.
    bool Unchanged() const;
    // Deletes the source, if it is still the file opened, as it was opened (its stamp), and no
    // process holds it open for writing: the name is moved into a private folder first (marked
    // as made to delete in), what was moved is checked to be that file with that size and
    // modification time (IsConverted), and only then removed; anything else goes back under a
    // free name. On fusefat all of it in the folder's turn (ChangeTurn). Not deleted: changed,
    // the file there is not the one opened; writing, a process holds it open for writing.
    SourceMove Delete();
    // Moves the source into "<its folder><subfolder>/<name>.pdf", if it is still the file
    // opened, as it was opened: an entry of that name is never replaced (the first free
    // "<name>(NEW%03d).pdf" is taken instead), and what was moved is checked as Delete checks
    // it (anything else goes back under a free name). Only into a subfolder that MayMoveInto
    // allows, and not while a process holds it open for writing; on fusefat in the turns of
    // its folder and of the subfolder.
    SourceMove MoveInto(const char* subfolder);
    // Whether a process of this machine holds the file open for writing (OpenForWriting);
    // nothing where that cannot be known.
    std::optional<bool> Writing() const;
    // Whether "<its folder><subfolder>" may take the source: a real folder (not a link) of this
    // process's user or of the owner of the folder holding the source, so that in a shared
    // folder another user who made the subfolder first receives nothing.
    bool MayMoveInto(const char* subfolder) const;

private:
    WatchSource() = default;
    // Whether the source stays where it is, and why (into move): it changed since it was opened,
    // or a process holds it open for writing.
    bool KeptInPlace(SourceMove& move) const;
    // Whether what is named name in the folder open at folder is the entry that was opened.
    bool IsEntry(int folder, const std::string& name) const;
    // IsEntry, and the file still has the size and modification time it was opened with (not
    // its change time: a rename sets that; nor, where the kernel does not keep the times, its
    // modification time: FAT through FUSE sets that too): what a source's name was moved to is
    // the file converted, not one rewritten in place just before.
    bool IsConverted(int folder, const std::string& name) const;
    // The subfolder opened (O_PATH) when MayMoveInto allows it; -1 otherwise.
    int OpenSubfolder(const char* subfolder) const;
    // Moves name in from back into the source's folder, under its name or a free variant of it.
    void PutBack(int from, const std::string& name) const;

    std::string path_;
    std::string name_;
    int folder_ = -1;
    int file_ = -1;         // O_PATH: the file itself, links followed
    struct stat entry_ {};  // what the name names (a link, or the file)
    FileStamp stamp_;
    bool changeTimeKept_ = true;
};

}  // namespace vc
