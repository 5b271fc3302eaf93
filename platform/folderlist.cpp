/*
 * Both public functions hand an opened folder stream to ListOpened, which reads it once, stats an
 * entry only where its d_type or a PDF name calls for it, and returns both lists sorted without
 * regard to ASCII case.
 */
#include "folderlist.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "textutil.h"

namespace vc::fs {

namespace {

PdfListing ListOpened(DIR* opened, const std::function<bool(const struct stat&)>& skipFile) {
    PdfListing listing;
    // Owns the stream from here; a null one, from a failed open, gives an empty listing.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opened, ::closedir);
    if (!dir) return listing;
    const int fd = ::dirfd(dir.get());
    while (struct dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const bool pdfName = EqualsAsciiNoCase(SplitPathParts(name).ext, ".pdf");
        if (entry->d_type == DT_DIR) {
            listing.folders.push_back(name);
            continue;
        }
        // A known kind with a non-PDF name is dropped without a stat, e.g. a DT_REG "notes.txt".
        if (!pdfName && entry->d_type != DT_UNKNOWN) continue;
        struct stat st {};
        // Not following links, so a link to a folder is never listed as a folder.
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            listing.folders.push_back(name);
            continue;
        }
        if (!pdfName) continue;
        // A file reached through a link counts as the file.
        if (S_ISLNK(st.st_mode) && ::fstatat(fd, name.c_str(), &st, 0) != 0) continue;
        if (!S_ISREG(st.st_mode) || (skipFile && skipFile(st))) continue;
        listing.files.push_back(name);
    }
    std::sort(listing.files.begin(), listing.files.end(), AsciiNoCaseLess);
    std::sort(listing.folders.begin(), listing.folders.end(), AsciiNoCaseLess);
    return listing;
}

}  // namespace

PdfListing ListPdfFolder(const std::string& folder, const std::function<bool(const struct stat&)>& skipFile) {
    return ListOpened(::opendir(folder.c_str()), skipFile);
}

PdfListing ListPdfFolderAt(int folderFd, const std::function<bool(const struct stat&)>& skipFile) {
    // Reopened for reading, as an O_PATH descriptor cannot be read; fdopendir takes this copy, so
    // folderFd stays open.
    const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {};
    DIR* dir = ::fdopendir(fd);
    if (!dir) ::close(fd);
    return ListOpened(dir, skipFile);
}

}  // namespace vc::fs
