#include "singleinstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace vc::platform {

std::string ApplicationName() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    std::string name = exe.filename().string();
    // The extension starts at the last '.', as long as something stands before it.
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

std::string InstanceLockPath(const std::string& appName) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return std::string(runtime) + "/" + appName + ".lock";
    return "/tmp/" + appName + "-" + std::to_string(::getuid()) + ".lock";
}

InstanceLock AcquireInstanceLock(const std::string& appName) {
    if (appName.empty()) return InstanceLock::Failed;
    const std::string path = InstanceLockPath(appName);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return InstanceLock::Failed;
    // A file that another user placed in a shared folder is not ours to lock.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        return InstanceLock::Failed;
    }
    int rc;
    do rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? InstanceLock::Held : InstanceLock::Failed;
    }
    return InstanceLock::Acquired;  // fd intentionally kept open
}

}  // namespace vc::platform
