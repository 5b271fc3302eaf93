// Running command-line tools from tests.
#pragma once

#include <string>

namespace testsupport {

// Runs a shell command; returns its standard output, and its exit status in *status
// (-1 when it could not run or did not exit).
std::string Shell(const std::string& command, int* status = nullptr);
// Single-quoted for the shell.
std::string Quote(const std::string& text);

}  // namespace testsupport
