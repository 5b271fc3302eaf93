/*
 * Folder turns are flock locks on a folder, kept in a process-wide table keyed by owner and folder
 * identity. A FolderTurn joins a turn its owner already holds by counting holders, fails at once
 * where its scoped owner was refused, or else opens the folder afresh and polls a non-blocking
 * flock until it holds, is stopped or times out. The last holder closes that descriptor, releasing
 * the lock; ChangeTurn takes a FolderTurn only on fusefat mounts.
 */
#include "folderturn.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>

namespace vc::fs {

namespace {

std::atomic<long long> waitLimitMs{30'000};

// Each thread is an owner of its own outside a TurnScope.
thread_local TurnOwner threadOwner;
// Set by the innermost live TurnScope on this thread; null outside any.
thread_local TurnOwner* scopedOwner = nullptr;
thread_local const std::atomic<bool>* stopWaits = nullptr;
thread_local std::string refusal;

// The turns held in this process: the lock's descriptor and how many uses of its owner hold it.
struct HeldTurn {
    int fd = -1;
    int holders = 0;
};
std::mutex heldTurnsMutex;
// Keyed by folder identity, so two paths of one folder share an entry; each owner has its own
// entry and descriptor, so a second owner's flock waits for the first, even in this process.
std::map<std::pair<const TurnOwner*, FileId>, HeldTurn> heldTurns;

// The path of an open folder, ending in '/'.
std::string FolderPathOf(int folder) {
    char path[PATH_MAX];
    // The result is taken by its length, as readlink ends nothing with a zero; a failed read gives
    // an empty path.
    const ssize_t n = ::readlink(ProcPath(folder).c_str(), path, sizeof path - 1);
    return n > 0 ? WithFinalSlash(std::string(path, size_t(n))) : std::string();
}

bool Stopped() { return stopWaits != nullptr && stopWaits->load(); }

}  // namespace

std::chrono::milliseconds TurnWaitLimit() { return std::chrono::milliseconds(waitLimitMs.load()); }

void SetTurnWaitLimit(std::chrono::milliseconds limit) { waitLimitMs = limit.count(); }

TurnScope::TurnScope(TurnOwner& owner) : previous_(scopedOwner) { scopedOwner = &owner; }

TurnScope::~TurnScope() { scopedOwner = previous_; }

TurnStop::TurnStop(const std::atomic<bool>& stop) : previous_(stopWaits) { stopWaits = &stop; }

TurnStop::~TurnStop() { stopWaits = previous_; }

std::string TakeTurnRefusal() { return std::exchange(refusal, {}); }

FolderTurn::FolderTurn(int folder) {
    struct stat st {};
    if (::fstat(folder, &st) != 0) return;
    folder_ = IdOf(st);
    owner_ = scopedOwner ? scopedOwner : &threadOwner;
    {
        const std::lock_guard<std::mutex> lock(heldTurnsMutex);
        const auto held = heldTurns.find({owner_, folder_});
        if (held != heldTurns.end()) {
            ++held->second.holders;
            held_ = true;
            return;
        }
        // Only a scoped owner has refusals noted, so a thread's own owner tries again each time.
        if (owner_->refused_.contains(folder_)) {
            refusal = FolderPathOf(folder);
            errno = EWOULDBLOCK;
            return;
        }
    }
    // A lock of its own: another owner's, in this process or another, excludes it.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // Polled, so that a stop ends the wait at once and a lock that someone keeps does not hold
    // the caller for good.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + TurnWaitLimit();
    bool stopped = false;
    // Pauses double from 1 ms up to 50 ms and never pass the deadline: 1, 2, 4, 8, 16, 32, then 50
    // ms each.
    for (auto pause = std::chrono::milliseconds(1);;) {
        held_ = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        // Any other failure, such as a store that cannot lock, ends the wait at once.
        if (held_ || (errno != EWOULDBLOCK && errno != EINTR)) break;
        if (errno == EINTR) continue;
        stopped = Stopped();
        const auto now = Clock::now();
        if (stopped || now >= deadline) break;
        const auto step = std::min<Clock::duration>(pause, deadline - now);
        // step is at most 50 ms, so it fits in the nanoseconds with zero seconds.
        const struct timespec sleep { 0, long(std::chrono::duration_cast<std::chrono::nanoseconds>(step).count()) };
        ::nanosleep(&sleep, nullptr);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    if (!held_) {
        const int error = errno;
        ::close(fd);
        if (!stopped) refusal = FolderPathOf(folder);
        if (owner_ == scopedOwner) {
            const std::lock_guard<std::mutex> lock(heldTurnsMutex);
            owner_->refused_.insert(folder_);
        }
        errno = error;
        return;
    }
    const std::lock_guard<std::mutex> lock(heldTurnsMutex);
    heldTurns[{owner_, folder_}] = {fd, 1};
}

FolderTurn::~FolderTurn() {
    if (!held_) return;
    const std::lock_guard<std::mutex> lock(heldTurnsMutex);
    const auto held = heldTurns.find({owner_, folder_});
    // Only the holder that brings the count to zero closes the descriptor.
    if (held == heldTurns.end() || --held->second.holders > 0) return;
    ::close(held->second.fd);  // and the lock with it
    heldTurns.erase(held);
}

bool ServedByFusefat(int folder) {
    struct statfs fs {};
    struct stat st {};
    // The superblock magic is checked first, so only FUSE mounts cost a read of mountinfo.
    if (::fstatfs(folder, &fs) != 0 || fs.f_type != FUSE_SUPER_MAGIC || ::fstat(folder, &st) != 0) return false;
    // "id parent major:minor root mount options - type source ..."
    std::ifstream mounts("/proc/self/mountinfo");
    const std::string device = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, numbers, field;
        fields >> id >> parent >> numbers;
        if (numbers != device) continue;
        // Skips the optional fields up to the lone "-"; the file system type follows it, and the
        // first line of the device decides.
        while (fields >> field && field != "-") {
        }
        std::string type;
        fields >> type;
        return type == "fuse.fusefat";
    }
    return false;
}

ChangeTurn::ChangeTurn(int folder) {
    if (ServedByFusefat(folder)) turn_.emplace(folder);
}

}  // namespace vc::fs
