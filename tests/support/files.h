// Files and folders of tests: scratch folders, whole-file reads and writes, listings.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vctest {

// A fresh folder under $TMPDIR (else /tmp), removed with everything in it when destroyed,
// unless the running test has failed: then it stays for a look, and its path is printed.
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

// A fresh home for the whole test process: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_CACHE_HOME and XDG_RUNTIME_DIR point into a scratch folder (made, mode 0700), removed
// when destroyed. The test mains hold one, so no test sees the user's files.
class ScratchHome {
public:
    ScratchHome();
    ~ScratchHome();
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;
    const std::string& path() const { return path_; }  // no '/' at the end

private:
    std::string path_;
};

// A test with a scratch folder of its own.
class ScratchTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return dir_ + name; }
    // A copy of a file in the scratch folder under that name (replacing one); its path.
    std::string Copy(const std::string& from, const std::string& name) const;
    ScratchDir scratch_;
    const std::string& dir_ = scratch_.path();
};

std::vector<uint8_t> ReadFile(const std::string& path);  // empty when missing
std::string ReadText(const std::string& path);           // empty when missing
void WriteFile(const std::string& path, std::span<const uint8_t> bytes);
void WriteText(const std::string& path, std::string_view text);
// Writes zeros to a new file until the file system takes no more.
void FillUp(const std::string& path);

// Little-endian numbers in bytes, at a byte offset.
uint32_t Le16(const std::vector<uint8_t>& bytes, size_t at);
uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at);

bool Exists(const std::string& path);         // any entry, a dangling link too
long long FileSize(const std::string& path);  // -1 when missing
// Whether another open file holds a lock on the file that a write lock of the fcntl family
// meets (F_OFD_GETLK from a fresh open), as the program's writers and work folders lock.
bool HeldLocked(const std::string& path);
// Opens the file for reading and writing and holds a write lock on the whole of it from that
// open (F_OFD_SETLK), as the program's writers do: the descriptor (closing it lets go), -1 when
// that cannot be done.
int HoldLocked(const std::string& path);
// Names in a folder, sorted, without "." and ".."; only those of regular files when filesOnly.
std::vector<std::string> List(const std::string& folder, bool filesOnly = false);

// The generated PDF fixtures (tests/fixtures): $VC_PDF_FIXTURES, else the build's folder.
std::string PdfFixture(const std::string& name);
// Documents for the runs and their pages, made once per test process in its home (the test
// programs' mains give it a scratch home).
struct RunDocuments {
    std::string a;    // 3 A4 pages that differ ("1", "2", "3" in large type)
    std::string enc;  // a with user password "upw", owner password "opw"
    std::string bad;  // a text file named like a PDF
};
const RunDocuments& RunDocs();
// Writes a PDF with tests/engine/mkdoc.py; each entry is one page ("WxH", "WxH@x1,y1,x2,y2"
// or "doc").
void MakePdf(const std::string& path, const std::vector<std::string>& pages);

// Resident set size of this process in KiB.
long RssKb();

}  // namespace vctest
