// One read of a folder for the PDF files in it and its subfolders.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

namespace vc::fs {

struct PdfListing {
    std::vector<std::string> files;    // PDF files: regular files (or links to them)
    std::vector<std::string> folders;  // real folders, never links
};

// The names in a folder of its PDF files (".pdf" in any ASCII case; never a FIFO, device or
// socket) and of its folders, each kind in name order; a file for which skipFile is true is
// left out. Only PDF names and entries of unknown kind cost a stat, so a folder of other
// files is listed, not examined.
PdfListing ListPdfFolder(const std::string& folder, const std::function<bool(const struct stat&)>& skipFile = {});
// The same of the folder open at folderFd (which may be O_PATH); the descriptor stays open.
PdfListing ListPdfFolderAt(int folderFd, const std::function<bool(const struct stat&)>& skipFile = {});

}  // namespace vc::fs
