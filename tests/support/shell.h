// Running command-line tools from tests.
#pragma once

#include <string>

namespace vctest {

// Runs a shell command; returns its standard output (its standard error goes to the test's
// own), and its exit status in *status (-1 when it could not run or did not exit).
std::string Shell(const std::string& command, int* status = nullptr);
// Single-quoted for the shell.
std::string Quote(const std::string& text);
// Runs a shell command as user nobody, group nogroup, no other groups (setpriv) in a folder;
// its exit status.
int AsNobody(const std::string& folder, const std::string& command);
// A command template with every "{}" replaced by the quoted path.
std::string WithPath(const std::string& command, const std::string& path);

}  // namespace vctest
