// The watched folder's files: the scan for PDF files, the looks that tell when a file has
// settled, and the moves of handled sources into "_converted" and "_failed".
#pragma once

#include <sys/stat.h>

#include <compare>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace vc {

inline constexpr char kConvertedFolder[] = "_converted";
inline constexpr char kFailedFolder[] = "_failed";

// A file is taken once its stamp has not changed between two looks this far apart (by the
// steady clock) and its times are settled (TimesSettled): a single pass waits for that, a
// pass at an interval leaves it for a later pass.
constexpr int kSettleSeconds = 2;

// A time of a file: seconds and nanoseconds, compared as a pair, so that a date centuries
// ahead overflows nothing.
struct FileTime {
    long long sec = 0;
    long long nsec = 0;
    auto operator<=>(const FileTime&) const = default;
};

// A file as a look finds it: which file it is, its size, and its modification and change
// times (a file rewritten in place with its old modification time put back has a new change
// time).
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    long long size = 0;
    FileTime mtime;
    FileTime ctime;
    auto operator<=>(const FileStamp&) const = default;
};
FileStamp StampOf(const struct stat& st);
// The file now at path (links followed); nothing when there is none.
std::optional<FileStamp> StampOf(const std::string& path);

// Whether a file's times let it be taken at now (the real-time clock): its change time, which
// the kernel sets and no writer can hold back or push ahead, at least kSettleSeconds old and
// not ahead of the clock; and its modification time not within the last kSettleSeconds. A
// modification time ahead of the clock (a camera whose clock is wrong) does not hold a file
// back: its stamp still has to hold between two looks.
bool TimesSettled(const FileStamp& stamp, const timespec& now);

// One PDF found by a scan: its folder (ending in '/') followed by its name.
struct WatchFileEntry {
    std::string path;
};

// Which folder a folder is, whatever path leads to it.
struct FolderId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FolderId&) const = default;
};
std::optional<FolderId> FolderIdOf(const std::string& folder);

struct WatchScan {
    bool subfolders = false;    // the folders below as well
    bool intervalMode = false;  // every scanned folder gets "_converted/" and "_failed/"
    // The output folder, when it is not the watched folder itself: no "_converted" or
    // "_failed" is made in it or in any folder below it.
    std::optional<FolderId> outputFolder;
};

// Appends the PDF files of folder (a final '/' is added when missing): regular files whose
// extension is ".pdf" in any case, in name order. A folder that cannot be listed adds nothing.
void ScanFolder(std::string folder, std::vector<WatchFileEntry>& list);
// The folder's own files, then (interval mode) its two subfolders are created, then each
// folder below in name order, depth first. "_converted" and "_failed" in any case are not
// entered, and neither is a link to a folder. The two subfolders are made only in a folder
// that exists, never with the folders above it, and never in the output folder or below it.
void ScanFolderTree(std::string folder, const WatchScan& scan, std::vector<WatchFileEntry>& list);
// A pass's scan of the input root: the tree, or the one folder (interval mode then creates
// its two subfolders, as above).
std::vector<WatchFileEntry> ScanWatchFolder(const std::string& root, const WatchScan& scan);

// What a move into "_converted" or "_failed" did.
struct SourceMove {
    std::string movedTo;   // the path moved to; "" when the source was not moved
    bool refused = false;  // not moved: the subfolder is not one a source may be moved into
};
// Moves source into "<its folder><subfolder>/<name>.pdf". An entry of that name is never
// replaced: the first free "<name>(NEW%03d).pdf" is taken instead. Only into a real folder
// (not a link) of this process's user or of the owner of the folder holding the source, so
// that in a shared folder another user who made the subfolder first receives nothing: the
// check and the move are made through the opened folders, and a link put in their place after
// the check cannot lead the move elsewhere.
SourceMove MoveSourceInto(const std::string& source, const char* subfolder);

}  // namespace vc
