/*
 * Shared helpers for the engine tests. ScratchDir and SmallTmpfs tie a temporary folder's life to
 * an object: each creates the folder in its constructor and removes it in its destructor. The
 * other functions write, fill, read and probe files, generate PDFs through an external script, and
 * read this process's memory use. The shell-based helpers go through Run, which returns standard
 * output only.
 */
#include "testsupport.h"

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

namespace vctest {

ScratchDir::ScratchDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    std::string pattern = base + "/vcengine-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern + "/";
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

SmallTmpfs::SmallTmpfs(const std::string& options) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vctmpfs-XXXXXX";
    // On failure both paths stay empty, and the destructor does nothing.
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    // path_ is set only when the mount succeeds; with folder_ alone, the destructor only removes
    // the folder.
    if (::geteuid() == 0 && ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0) path_ = folder_ + "/";
}

SmallTmpfs::~SmallTmpfs() {
    // MNT_DETACH detaches the mount even while files in it are still open, so the rmdir that
    // follows can run.
    if (!path_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
    if (!folder_.empty()) ::rmdir(folder_.c_str());
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

void FillUp(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    char block[4096] = {};
    // Writes whole blocks until the file system refuses one, then single bytes to take the room
    // left under a block.
    while (::write(fd, block, sizeof block) > 0) {
    }
    while (::write(fd, block, 1) > 0) {
    }
    ::close(fd);
}

std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Run(const std::string& command) { return testsupport::Shell(command); }

void MakePdf(const std::string& path, const std::vector<std::string>& pages) {
    std::string command = std::string(VC_PYTHON) + " " + Quote(VC_MKDOC) + " " + Quote(path);
    for (const std::string& page : pages) command += " " + Quote(page);
    // A zero exit status is not enough: the file must also exist.
    if (std::system(command.c_str()) != 0 || !Exists(path)) throw std::runtime_error("mkdoc failed: " + path);
}

std::string Identify(const std::string& path) {
    std::string out = Run("identify-im6.q16 -ping -format '%m %wx%h\\n' " + Quote(path) + " 2>/dev/null");
    size_t end = out.find('\n');
    return end == std::string::npos ? out : out.substr(0, end);
}

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat: a link counts even when what it names is missing, unlike FileSize, which follows it.
    return ::lstat(path.c_str(), &st) == 0;
}

long long FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

std::vector<std::string> List(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

long RssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

}  // namespace vctest
