// The watched folder's files: the scan for PDF files and the moves of handled sources into
// "_converted" and "_failed".
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

namespace vc {

inline constexpr char kConvertedFolder[] = "_converted";
inline constexpr char kFailedFolder[] = "_failed";

// A file modified this recently, or dated ahead of the clock, may still be arriving: it is
// taken once its stamp has not changed for as long (a single pass waits for that, a pass at an
// interval leaves it for a later pass).
constexpr int kSettleSeconds = 2;

// One PDF found by a scan: its folder (ending in '/') followed by its name.
struct WatchFileEntry {
    std::string path;
};

struct WatchScan {
    bool subfolders = false;    // the folders below as well
    bool intervalMode = false;  // every scanned folder gets "_converted/" and "_failed/"
};

// Modified less than kSettleSeconds before now, or dated ahead of it.
bool RecentlyModified(const struct stat& st, const timespec& now);

// Appends the PDF files of folder (a final '/' is added when missing): regular files whose
// extension is ".pdf" in any case, in name order. A folder that cannot be listed adds nothing.
void ScanFolder(std::string folder, std::vector<WatchFileEntry>& list);
// The folder's own files, then (interval mode) its two subfolders are created, then each
// folder below in name order, depth first. "_converted" and "_failed" in any case are not
// entered, and neither is a link to a folder. The two subfolders are made only in a folder
// that exists, never with the folders above it.
void ScanFolderTree(std::string folder, const WatchScan& scan, std::vector<WatchFileEntry>& list);
// A pass's scan of the input root: the tree, or the one folder (interval mode then creates
// its two subfolders, as above).
std::vector<WatchFileEntry> ScanWatchFolder(const std::string& root, const WatchScan& scan);

// Moves source into "<its folder><subfolder>/<name>.pdf". An entry of that name is never
// replaced: the first free "<name>(NEW%03d).pdf" is taken instead. The path moved to, or ""
// when the source could not be moved.
std::string MoveSourceInto(const std::string& source, const char* subfolder);

}  // namespace vc
