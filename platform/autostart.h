// Start with the session: the XDG autostart entry $XDG_CONFIG_HOME/autostart/Vellumcast.desktop,
// in place of a value under the Windows Run key.
#pragma once

#include <string>

namespace vc::fs {

// Where the entry lives.
std::string AutostartEntryPath();
// One argument of an Exec line: quoted when it holds a reserved character, '%' doubled, and
// escaped as a desktop-entry string value.
std::string DesktopExecArgument(const std::string& argument);
// The Exec value that starts program.
std::string DesktopExecLine(const std::string& program);
// Writes the entry that starts program (its folder made); false when it could not be written.
bool WriteAutostartEntry(const std::string& program);
// Removes the entry; true when none is left.
bool RemoveAutostartEntry();

}  // namespace vc::fs
