/*
 * Provides Linux test scaffolding, summarised here. Scratch folders vanish unless a test failed,
 * and a tiny root-only tmpfs covers full-disk cases. A throwaway home redirects HOME and the XDG
 * folders. There are also whole-file reads and writes, probes of open-file-description locks, and
 * fixture documents made with Ghostscript, qpdf and a Python script. RunDocs builds its documents
 * once per process under whatever HOME holds at its first call.
 */
#include "files.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "shell.h"

namespace vctest {

ScratchDir::ScratchDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vctest-XXXXXX";
    // mkdtemp replaces the XXXXXX in place and creates the folder with mode 0700.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern + "/";
}

ScratchDir::~ScratchDir() {
    // Outside a running test, current_test_info is null and the folder is removed. The error_code
    // keeps a failed removal from throwing inside a destructor.
    if (::testing::UnitTest::GetInstance()->current_test_info() && ::testing::Test::HasFailure()) {
        std::fprintf(stderr, "the failed test's files are kept in %s\n", path_.c_str());
        return;
    }
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

SmallTmpfs::SmallTmpfs(const std::string& options) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vctmpfs-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    // folder_ is kept whenever the folder exists, so the destructor removes it. path_ is set only
    // after a successful mount, which needs effective uid 0.
    if (::geteuid() == 0 && ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0) path_ = folder_ + "/";
}

SmallTmpfs::~SmallTmpfs() {
    // The detach comes first, since rmdir fails on a folder still in use as a mount point.
    if (!path_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
    if (!folder_.empty()) ::rmdir(folder_.c_str());
}

ScratchHome::ScratchHome() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vctest-home-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    ::setenv("HOME", path_.c_str(), 1);
    const struct {
        const char* variable;
        const char* folder;
    } xdg[] = {{"XDG_CONFIG_HOME", "/config"},
               {"XDG_DATA_HOME", "/data"},
               {"XDG_CACHE_HOME", "/cache"},
               {"XDG_RUNTIME_DIR", "/runtime"}};
    for (const auto& d : xdg) {
        const std::string folder = path_ + d.folder;
        ::mkdir(folder.c_str(), 0700);
        ::setenv(d.variable, folder.c_str(), 1);
    }
}

ScratchHome::~ScratchHome() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string ScratchTest::Copy(const std::string& from, const std::string& name) const {
    std::filesystem::copy_file(from, Path(name), std::filesystem::copy_options::overwrite_existing);
    return Path(name);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // flush reports a failed open and a short write alike, so either one throws.
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

void WriteText(const std::string& path, std::string_view text) {
    WriteFile(path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void FillUp(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    char block[4096] = {};
    // Whole 4 KiB blocks go first until a write fails or writes nothing. Single bytes then fill
    // whatever part of a block is left. Write errors end the loops rather than throwing.
    while (::write(fd, block, sizeof block) > 0) {
    }
    while (::write(fd, block, 1) > 0) {
    }
    ::close(fd);
}

// There is no bounds check: at + 1 (at + 3 for Le32) must lie inside bytes. Bytes 01 02 03 04 read
// through Le32 give 0x04030201.
uint32_t Le16(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8;
}

uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) { return Le16(bytes, at) | Le16(bytes, at + 2) << 16; }

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool HeldLocked(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // l_start and l_len stay 0, covering the whole file. A lock held through any other open file
    // description, even one in this process, comes back as its l_type; F_UNLCK means none.
    const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

int HoldLocked(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // F_OFD_SETLK fails at once rather than waiting when another holder conflicts. The lock
    // belongs to this descriptor, which the caller owns and closes to release it.
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return fd;
    ::close(fd);
    return -1;
}

long long FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

std::vector<std::string> List(const std::string& folder, bool filesOnly) {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing or unreadable folder sets ec and yields an empty list instead of throwing. Sorting
    // gives a stable order.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (!filesOnly || entry.is_regular_file()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string PdfFixture(const std::string& name) {
    const char* dir = std::getenv("VC_PDF_FIXTURES");
    return std::string(dir && *dir ? dir : VC_PDF_FIXTURES) + "/" + name;
}

const RunDocuments& RunDocs() {
    // The static local is built on the first call only and then shared. EXPECT_EQ charges a failed
    // gs or qpdf to whichever test called first, but the paths are still returned.
    static const RunDocuments docs = [] {
        const char* home = std::getenv("HOME");
        const std::string folder = std::string(home ? home : "/tmp") + "/run-documents/";
        std::filesystem::create_directories(folder);
        RunDocuments d{folder + "a.pdf", folder + "enc.pdf", folder + "bad.pdf"};
        int status = -1;
        // The PostScript loop draws the numbers 1 to 3, one per page.
        Shell("gs -q -dSAFER -sDEVICE=pdfwrite -sPAPERSIZE=a4 -o " + Quote(d.a) +
                  " -c '/Helvetica findfont 96 scalefont setfont 1 1 3 {dup 100 mul 72 add 600 "
                  "moveto 3 string cvs show showpage} for'",
              &status);
        EXPECT_EQ(status, 0) << "gs";
        Shell("qpdf --encrypt upw opw 256 -- " + Quote(d.a) + " " + Quote(d.enc), &status);
        EXPECT_EQ(status, 0) << "qpdf";
        WriteText(d.bad, "not a PDF\n");
        return d;
    }();
    return docs;
}

void MakePdf(const std::string& path, const std::vector<std::string>& pages) {
    std::string command = std::string(VC_PYTHON) + " " + Quote(VC_MKDOC) + " " + Quote(path);
    for (const std::string& page : pages) command += " " + Quote(page);
    int status = 0;
    Shell(command, &status);
    if (status != 0 || !Exists(path)) throw std::runtime_error("mkdoc failed: " + path);
}

long RssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

}  // namespace vctest
