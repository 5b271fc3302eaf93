// One running copy per executable name and user.
#pragma once

#include <string>

namespace vc::platform {

// The executable's file name without folder and extension ("vellumcast"); "" when unknown.
std::string ApplicationName();

// $XDG_RUNTIME_DIR/<name>.lock, else /tmp/<name>-<uid>.lock.
std::string InstanceLockPath(const std::string& appName);

enum class InstanceLock {
    Acquired,  // this process holds the lock until it ends
    Held,      // another process holds it
    Failed,    // the lock file could not be used; start-up goes on without it
};

// Takes the exclusive lock of appName without waiting. The descriptor stays open for the
// process's life; the kernel releases the lock when the process ends, however it ends.
InstanceLock AcquireInstanceLock(const std::string& appName);

}  // namespace vc::platform
