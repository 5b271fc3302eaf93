/*
 * Mounts file systems through FUSE for tests: vcfuse over a backing folder, exFAT on a loop
 * device, and FAT from an image file, each in a scratch folder. Each constructor sets reason_ and
 * returns early when a step fails, and sets path_ only once the mount works. An empty path_
 * therefore means skip, and the destructors unmount only what was mounted. TurnHolder keeps a
 * flock on a folder from a child process, and TurnWaitFor overrides the vc::fs turn wait limit for
 * a scope.
 */
#include "fsfixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "folderturn.h"
#include "shell.h"

namespace vctest {
namespace {

bool Running(pid_t pid) {
    std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    // The state letter follows the last ") ", since the parenthesised command name may itself
    // contain one. A missing file reads as empty and counts as not running, as do states Z and X.
    const size_t end = stat.rfind(") ");
    return end != std::string::npos && stat[end + 2] != 'Z' && stat[end + 2] != 'X';
}

// Unmounts (waiting out a brief busy spell, then lazily), then waits for the serving process.
void Unmount(const std::string& mount, pid_t pid) {
    bool busy = true;
    for (int i = 0; i < 50 && busy; ++i) {
        // The loop retries only on EBUSY, up to 50 × 100 ms; any other error ends it as if the
        // unmount had succeeded.
        busy = ::umount2(mount.c_str(), 0) != 0 && errno == EBUSY;
        if (busy) ::usleep(100000);
    }
    if (busy) {
        std::fprintf(stderr, "%s stays busy; unmounted lazily\n", mount.c_str());
        ::umount2(mount.c_str(), MNT_DETACH);
    }
    // The loop then waits up to 100 × 50 ms for the server to exit. A pid of 0 or -1 skips the
    // wait.
    for (int i = 0; pid > 0 && i < 100 && Running(pid); ++i) ::usleep(50000);
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// A fresh 16 MiB image file made into a file system by mkfs; false, why in reason, when it
// could not be.
bool MakeImage(const std::string& image, const std::string& mkfs, std::string& reason) {
    int status = -1;
    const std::string made =
        Shell("{ truncate -s 16M " + Quote(image) + " && " + mkfs + " " + Quote(image) + "; } 2>&1", &status);
    if (status == 0) return true;
    ADD_FAILURE() << mkfs << ": " << made;
    reason = mkfs + " failed";
    return false;
}

}  // namespace

std::string FuseUnavailable() {
    struct stat st {};
    if (::geteuid() != 0) return "mounting FUSE file systems for every user needs root";
    if (::stat("/dev/fuse", &st) != 0 || !S_ISCHR(st.st_mode)) return "no /dev/fuse";
    if (ReadText("/proc/filesystems").find("\tfuse\n") == std::string::npos) return "the kernel has no FUSE";
    return {};
}

VcFuse::VcFuse(const std::string& options) {
    reason_ = FuseUnavailable();
    if (!reason_.empty()) return;
    mount_ = scratch_ / "mnt";
    const std::string backing = scratch_ / "backing", pidFile = scratch_ / "vcfuse.pid";
    std::filesystem::create_directories(mount_);
    std::filesystem::create_directories(backing);
    int status = -1;
    // options is spliced in unquoted, so it can carry several flags.
    const std::string said = Shell(Quote(VC_VCFUSE) + " --pid-file " + Quote(pidFile) + " " + options + " " +
                                       Quote(backing) + " " + Quote(mount_) + " 2>&1",
                                   &status);
    if (status != 0) {
        ADD_FAILURE() << "vcfuse " << options << ": " << said;
        reason_ = "vcfuse could not mount";
        return;
    }
    // The leading "0" turns an empty pid file into 0 rather than a std::stol exception. "1234\n"
    // trims to "01234", giving 1234.
    pid_ = static_cast<pid_t>(std::stol("0" + Trimmed(ReadText(pidFile))));
    path_ = mount_ + "/";
    backing_ = backing + "/";
}

VcFuse::~VcFuse() {
    if (!path_.empty()) Unmount(mount_, pid_);
}

void VcFuse::Renumber() const {
    // vcfuse serves every request from one thread, which handles the signal first.
    if (pid_ > 0) ::kill(pid_, SIGUSR1);
}

ExfatFuse::ExfatFuse() {
    reason_ = FuseUnavailable();
    if (!reason_.empty()) return;
    if (!Exists("/dev/loop-control") && !Exists("/dev/loop0")) {
        reason_ = "no loop device";
        return;
    }
    // command -v prints one line per tool it finds, so exactly "3\n" means all three are present.
    if (Shell("for t in mkfs.exfat mount.exfat-fuse losetup; do command -v $t; done | wc -l") != "3\n") {
        reason_ = "no mkfs.exfat, mount.exfat-fuse or losetup (exfatprogs, exfat-fuse, mount)";
        return;
    }
    mount_ = scratch_ / "mnt";
    const std::string image = scratch_ / "exfat.img";
    std::filesystem::create_directories(mount_);
    if (!MakeImage(image, "mkfs.exfat", reason_)) return;
    int status = -1;
    loop_ = Trimmed(Shell("losetup -f --show " + Quote(image) + " 2> /dev/null"));
    if (loop_.empty()) {
        reason_ = "no free loop device (losetup -f)";
        return;
    }
    const std::string said = Shell(
        "mount.exfat-fuse -o allow_other,default_permissions " + Quote(loop_) + " " + Quote(mount_) + " 2>&1", &status);
    if (status != 0) {
        ADD_FAILURE() << "mount.exfat-fuse: " << said;
        reason_ = "mount.exfat-fuse failed";
        return;
    }
    path_ = mount_ + "/";
}

ExfatFuse::~ExfatFuse() {
    if (!path_.empty()) Unmount(mount_, -1);
    // The loop device is detached only after the unmount, since the mount uses it.
    if (!loop_.empty()) Shell("losetup -d " + Quote(loop_) + " 2> /dev/null");
}

FatFuse::FatFuse() {
    reason_ = FuseUnavailable();
    if (!reason_.empty()) return;
    if (Shell("for t in mkfs.fat fusefat; do command -v $t; done | wc -l") != "2\n") {
        reason_ = "no mkfs.fat or fusefat (dosfstools, fusefat)";
        return;
    }
    mount_ = scratch_ / "mnt";
    image_ = scratch_ / "fat.img";
    std::filesystem::create_directories(mount_);
    if (!MakeImage(image_, "mkfs.fat", reason_)) return;
    int status = -1;
    const std::string said = Shell(
        "fusefat -o rw+,allow_other,default_permissions " + Quote(image_) + " " + Quote(mount_) + " 2>&1", &status);
    if (status != 0) {
        ADD_FAILURE() << "fusefat: " << said;
        reason_ = "fusefat failed";
        return;
    }
    path_ = mount_ + "/";
}

FatFuse::~FatFuse() {
    if (!path_.empty()) Unmount(mount_, -1);
}

std::string FatFuse::UnmountAndCheck() {
    if (path_.empty()) return "not mounted";
    Unmount(mount_, -1);
    path_.clear();
    // fusefat writes the image until it ends, after the unmount.
    Shell("for i in $(seq 100); do pgrep -f -- " + Quote(image_) + " > /dev/null || exit 0; sleep 0.1; done");
    int status = -1;
    // -n checks without changing the image. An empty result means it checked clean; otherwise
    // fsck's output is returned.
    const std::string said = Shell("fsck.fat -n " + Quote(image_) + " 2>&1", &status);
    return status == 0 ? std::string() : said;
}

TurnHolder::TurnHolder(const std::string& folder) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    // The child locks the folder, reports 1 or 0 through the pipe and then sleeps until killed, so
    // the lock lasts exactly as long as the child.
    if (pid_ == 0) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        const char held = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 1 : 0;
        if (::write(ready[1], &held, 1) != 1) ::_exit(1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char held = 0;
    held_ = pid_ > 0 && ::read(ready[0], &held, 1) == 1 && held == 1;
    ::close(ready[0]);
}

void TurnHolder::Release() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

// The old limit is read in the initializer, before it changes, and the destructor restores it.
TurnWaitFor::TurnWaitFor(std::chrono::milliseconds limit) : saved_(vc::fs::TurnWaitLimit()) {
    vc::fs::SetTurnWaitLimit(limit);
}

TurnWaitFor::~TurnWaitFor() { vc::fs::SetTurnWaitLimit(saved_); }

}  // namespace vctest
