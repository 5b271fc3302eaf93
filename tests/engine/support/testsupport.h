// Helpers shared by the engine tests: scratch folders, generated PDFs, decoders.
#pragma once

#include <string>
#include <vector>

#include "shell.h"

namespace vctest {

// A fresh folder under $TMPDIR (else /tmp), removed with everything in it when destroyed.
// Its path ends in '/'.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

// A small tmpfs mounted on a fresh folder (path ends in '/'), unmounted and removed when
// destroyed: 1 MiB and 4 inodes (the root folder takes one) unless told otherwise. path() is
// "" when it cannot be mounted (not root, or the mount is refused): the test then skips.
class SmallTmpfs {
public:
    explicit SmallTmpfs(const std::string& options = "size=1m,nr_inodes=4");
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + name; }

private:
    std::string folder_;
    std::string path_;
};

// Writes a file of the given bytes, or, with no bytes, as many as the file system takes.
void WriteFile(const std::string& path, const std::string& bytes);
void FillUp(const std::string& path);
// The whole content of a file ("" when it cannot be read).
std::string Content(const std::string& path);

// Writes a PDF with mkdoc.py; each spec is one page ("WxH", "WxH@x1,y1,x2,y2" or "doc").
void MakePdf(const std::string& path, const std::vector<std::string>& pages);

// Runs a shell command; its standard output (standard error discarded unless redirected).
std::string Run(const std::string& command);
using testsupport::Quote;

// "FORMAT WIDTHxHEIGHT" of the first image of a file as identify-im6.q16 reads it, or "".
std::string Identify(const std::string& path);

bool Exists(const std::string& path);
long long FileSize(const std::string& path);  // -1 when missing
// Names in a folder, sorted, without "." and "..".
std::vector<std::string> List(const std::string& folder);
// Resident set size of this process in KiB.
long RssKb();

}  // namespace vctest
