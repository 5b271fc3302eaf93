#include "autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fsutil.h"
#include "userdirs.h"

namespace vc::fs {

std::string AutostartEntryPath() { return ConfigHome() + "/autostart/Vellumcast.desktop"; }

std::string DesktopExecArgument(const std::string& argument) {
    // Quoting: characters the Exec rules reserve put the argument in double quotes, inside
    // which '"', '`', '$' and '\' take a backslash.
    static const char kReserved[] = " \t\n\"'\\><~|&;$*?#()`";
    std::string quoted;
    const bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string::npos;
    if (quote) quoted += '"';
    for (char c : argument) {
        if (quote && std::strchr("\"`$\\", c)) quoted += '\\';
        quoted += c;
        if (c == '%') quoted += '%';  // a literal '%', not a field code
    }
    if (quote) quoted += '"';
    // The value is a string: its own escapes are undone before the quoting.
    std::string value;
    for (char c : quoted) {
        switch (c) {
            case '\\': value += "\\\\"; break;
            case '\n': value += "\\n"; break;
            case '\t': value += "\\t"; break;
            case '\r': value += "\\r"; break;
            default: value += c;
        }
    }
    return value;
}

std::string DesktopExecLine(const std::string& program) {
    // Some launchers look the program up before they turn "%%" back into '%': such a path is
    // handed to env, which they find.
    if (program.find('%') != std::string::npos) return "/usr/bin/env " + DesktopExecArgument(program);
    return DesktopExecArgument(program);
}

bool WriteAutostartEntry(const std::string& program) {
    const std::string path = AutostartEntryPath();
    if (!CreateFolderChain(path)) return false;
    const std::string text =
        "[Desktop Entry]\nType=Application\nName=Vellumcast\nExec=" + DesktopExecLine(program) + "\nTerminal=false\n";
    ReplacementFile file(path);
    if (!file.File() || std::fwrite(text.data(), 1, text.size(), file.File()) != text.size()) return false;
    return file.Commit();
}

bool RemoveAutostartEntry() { return ::unlink(AutostartEntryPath().c_str()) == 0 || errno == ENOENT; }

}  // namespace vc::fs
