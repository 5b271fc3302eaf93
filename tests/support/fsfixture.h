// File systems mounted for one test: vcfuse (tests/support/vcfuse.cpp, a pass-through whose
// options act as other file systems do), exFAT through exfat-fuse and FAT through fusefat. Where the machine cannot
// mount them (not root, no /dev/fuse, no loop device) path() is "" and reason() says why, for
// GTEST_SKIP(); a mount that fails where it should not fails the test. Unmounted when
// destroyed. The shell's counterpart is tests/support/fsfixture.sh.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "files.h"

namespace vctest {

// Why the machine cannot mount FUSE file systems for every user, or "" when it can.
std::string FuseUnavailable();

// A vcfuse mount over a fresh backing folder. options are vcfuse's, as for the shell:
// "--ignore-case", "--no-link", "--no-rename-flags", "--unstable-ino", "--reuse-ino",
// "--fail-close-once-renamed", "--fail-close-if PATH" (paths quoted by the caller).
class VcFuse {
public:
    explicit VcFuse(const std::string& options = "");
    ~VcFuse();
    VcFuse(const VcFuse&) = delete;
    VcFuse& operator=(const VcFuse&) = delete;
    const std::string& path() const { return path_; }        // the mount; ends in '/'
    const std::string& backing() const { return backing_; }  // the folder behind it; ends in '/'
    const std::string& reason() const { return reason_; }
    std::string operator/(const std::string& name) const { return path_ + name; }
    // Under --unstable-ino: every inode number changes for any request made after this call.
    void Renumber() const;

private:
    ScratchDir scratch_;
    std::string mount_;
    std::string path_;
    std::string backing_;
    std::string reason_;
    pid_t pid_ = -1;
};

// A fresh exFAT file system (16 MiB) on a loop device, mounted through exfat-fuse: names ignore
// case (each spelling with an inode number of its own), no hard links, no rename flags.
class ExfatFuse {
public:
    ExfatFuse();
    ~ExfatFuse();
    ExfatFuse(const ExfatFuse&) = delete;
    ExfatFuse& operator=(const ExfatFuse&) = delete;
    const std::string& path() const { return path_; }  // ends in '/'
    const std::string& reason() const { return reason_; }
    std::string operator/(const std::string& name) const { return path_ + name; }

private:
    ScratchDir scratch_;
    std::string mount_;
    std::string path_;
    std::string loop_;
    std::string reason_;
};

// A fresh FAT file system (16 MiB) in an image file, mounted through fusefat: names ignore
// case, no hard links, no rename flags, no modes (every file belongs to the user who mounted
// it, mode 0700).
class FatFuse {
public:
    FatFuse();
    ~FatFuse();
    FatFuse(const FatFuse&) = delete;
    FatFuse& operator=(const FatFuse&) = delete;
    const std::string& path() const { return path_; }  // ends in '/'
    const std::string& reason() const { return reason_; }
    std::string operator/(const std::string& name) const { return path_ + name; }
    // Unmounts it and checks the file system with fsck.fat -n: what that found wrong, or ""
    // when it is clean. path() is "" after.
    std::string UnmountAndCheck();

private:
    ScratchDir scratch_;
    std::string mount_;
    std::string image_;
    std::string path_;
    std::string reason_;
};

// Another process that holds a folder's turn (flock on the folder), as any process that can
// open the folder can, until Release. held() says whether it got it.
class TurnHolder {
public:
    explicit TurnHolder(const std::string& folder);
    ~TurnHolder() { Release(); }
    TurnHolder(const TurnHolder&) = delete;
    TurnHolder& operator=(const TurnHolder&) = delete;
    bool held() const { return held_; }
    void Release();

private:
    pid_t pid_ = -1;
    bool held_ = false;
};

// The longest wait for a folder's turn in this process, for as long as this lives.
class TurnWaitFor {
public:
    explicit TurnWaitFor(std::chrono::milliseconds limit);
    ~TurnWaitFor();
    TurnWaitFor(const TurnWaitFor&) = delete;
    TurnWaitFor& operator=(const TurnWaitFor&) = delete;

private:
    std::chrono::milliseconds saved_;
};

}  // namespace vctest
