#include "testsupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
    std::filesystem::remove_all(path_, ec);
}

std::string Run(const std::string& command) { return testsupport::Shell(command); }

void MakePdf(const std::string& path, const std::vector<std::string>& pages) {
    std::string command = std::string(VC_PYTHON) + " " + Quote(VC_MKDOC) + " " + Quote(path);
    for (const std::string& page : pages) command += " " + Quote(page);
    if (std::system(command.c_str()) != 0 || !Exists(path)) throw std::runtime_error("mkdoc failed: " + path);
}

std::string Identify(const std::string& path) {
    std::string out = Run("identify-im6.q16 -ping -format '%m %wx%h\\n' " + Quote(path) + " 2>/dev/null");
    size_t end = out.find('\n');
    return end == std::string::npos ? out : out.substr(0, end);
}

bool Exists(const std::string& path) {
    struct stat st {};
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
