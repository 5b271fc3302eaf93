// vctool: test driver for the engine and the application core.
// Each subcommand registers itself from its own source file:
//
//   static vctool::Command render("render", "PDF PAGE OUT.bmp [--dpi X Y] ...", RunRender);
#pragma once

#include <string>
#include <vector>

namespace vctool {

using Args = std::vector<std::string>;
using Handler = int (*)(const Args& args);  // args exclude the program and command names

struct Command {
    Command(const char* name, const char* usage, Handler handler);
};

// Small helpers shared by the subcommands.
[[noreturn]] void UsageError(const std::string& message);
int ToInt(const std::string& text);  // whole text must be a decimal integer, else UsageError
double ToDouble(const std::string& text);

}  // namespace vctool
