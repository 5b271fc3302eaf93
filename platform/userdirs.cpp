/*
 * Finds the user's home, configuration, data and temporary folders from the environment.
 * ConfigHome and DataHome go through Absolute, which takes a variable only when it begins with '/'
 * and otherwise appends a fixed suffix to HomeFolder. Through that fallback they also rely on
 * HomeFolder's password-database lookup.
 */
#include "userdirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "fsutil.h"

namespace vc::fs {
namespace {

std::string Absolute(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return value;
    return HomeFolder() + fallback;
}

}  // namespace

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

std::string ConfigHome() { return Absolute("XDG_CONFIG_HOME", "/.config"); }

std::string DataHome() { return Absolute("XDG_DATA_HOME", "/.local/share"); }

std::string TempFolder() {
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. Unlike the XDG variables, a relative TMPDIR is kept as it
    // stands.
    return WithFinalSlash((dir && *dir) ? dir : "/tmp");
}

}  // namespace vc::fs
