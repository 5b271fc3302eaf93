#include "watchfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "folderfd.h"
#include "folderlist.h"
#include "fsutil.h"
#include "namepattern.h"
#include "textutil.h"

namespace vc {

FileStamp StampOf(const struct stat& st) {
    return FileStamp{st.st_dev,
                     st.st_ino,
                     static_cast<long long>(st.st_size),
                     {st.st_mtim.tv_sec, st.st_mtim.tv_nsec},
                     {st.st_ctim.tv_sec, st.st_ctim.tv_nsec}};
}

std::optional<FileStamp> StampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return StampOf(st);
}

bool TimesSettled(const FileStamp& stamp, const timespec& now) {
    const FileTime clock{now.tv_sec, now.tv_nsec};
    const FileTime settledBefore{now.tv_sec - kSettleSeconds, now.tv_nsec};
    const bool changedRecently = stamp.ctime > settledBefore;  // or ahead of the clock
    const bool modifiedRecently = stamp.mtime > settledBefore && stamp.mtime <= clock;
    return !changedRecently && !modifiedRecently;
}

std::optional<FolderId> FolderIdOf(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return FolderId{st.st_dev, st.st_ino};
}

namespace {

void AddPdfFiles(const std::string& folder, const vc::fs::PdfListing& listing, std::vector<WatchFileEntry>& list) {
    for (const std::string& name : listing.files) list.push_back({folder + name});
}

// Only inside a folder that exists: a watched folder that went away is not made again.
void MakeBookkeepingFolders(const std::string& folder) {
    ::mkdir((folder + kConvertedFolder).c_str(), 0777);
    ::mkdir((folder + kFailedFolder).c_str(), 0777);
}

// insideOutput: the folder lies in the output folder (or is it).
void ScanTree(std::string folder, const WatchScan& scan, bool insideOutput, std::vector<WatchFileEntry>& list) {
    folder = vc::fs::WithFinalSlash(std::move(folder));
    if (!insideOutput && scan.outputFolder) insideOutput = FolderIdOf(folder) == scan.outputFolder;
    const vc::fs::PdfListing listing = vc::fs::ListPdfFolder(folder);
    AddPdfFiles(folder, listing, list);
    if (scan.intervalMode && !insideOutput) MakeBookkeepingFolders(folder);
    for (const std::string& name : listing.folders) {
        if (EqualsAsciiNoCase(name, kConvertedFolder) || EqualsAsciiNoCase(name, kFailedFolder)) continue;
        ScanTree(folder + name, scan, insideOutput, list);
    }
}

}  // namespace

void ScanFolder(std::string folder, std::vector<WatchFileEntry>& list) {
    folder = vc::fs::WithFinalSlash(std::move(folder));
    AddPdfFiles(folder, vc::fs::ListPdfFolder(folder), list);
}

void ScanFolderTree(std::string folder, const WatchScan& scan, std::vector<WatchFileEntry>& list) {
    ScanTree(std::move(folder), scan, false, list);
}

std::vector<WatchFileEntry> ScanWatchFolder(const std::string& root, const WatchScan& scan) {
    std::vector<WatchFileEntry> list;
    if (scan.subfolders) {
        ScanFolderTree(root, scan, list);
    } else {
        ScanFolder(root, list);
        if (scan.intervalMode) MakeBookkeepingFolders(vc::fs::WithFinalSlash(root));
    }
    return list;
}

SourceMove MoveSourceInto(const std::string& source, const char* subfolder) {
    const SplitPath parts = SplitPathParts(source);
    const std::string name = source.substr(parts.folder.size());
    const vc::fs::Fd folder(vc::fs::OpenFolderPath(parts.folder.empty() ? "." : parts.folder));
    struct stat holder {};
    if (!folder || ::fstat(folder.get(), &holder) != 0) return {};
    // The subfolder itself, never a link at its name; a folder of this user or of the folder's
    // owner (who may move the folder's entries anyway).
    const vc::fs::Fd into(::openat(folder.get(), subfolder, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!into || ::fstat(into.get(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        (st.st_uid != ::geteuid() && st.st_uid != holder.st_uid))
        return {.movedTo = {}, .refused = true};
    const std::string taken = vc::fs::TakeFreeName(parts.name + ".pdf", [&](const std::string& target) {
        return vc::fs::RenameNoReplaceAt(folder.get(), name, into.get(), target);
    });
    if (taken.empty()) return {};
    return {.movedTo = parts.folder + subfolder + "/" + taken, .refused = false};
}

}  // namespace vc
