/*
 * Dispatches the vctool command line to a handler found by name in a registry that static Command
 * objects fill before main runs. main looks up argv[1], applies an optional turn-wait limit from
 * the environment, and passes the remaining arguments to that handler. The parsing helpers report
 * bad input by throwing UsageFailure. main catches it, prints the command's usage line and exits
 * with status 2.
 */
#include "vctool.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include "folderturn.h"

namespace vctool {
namespace {

struct Entry {
    const char* usage;
    Handler handler;
};

// The function-local static makes the map exist before any static Command in another source file
// registers into it, whatever the order of static initialisation.
std::map<std::string, Entry>& Registry() {
    static std::map<std::string, Entry> commands;
    return commands;
}

void PrintUsage() {
    std::fprintf(stderr, "usage: vctool COMMAND ARGS...\n");
    for (const auto& [name, entry] : Registry()) std::fprintf(stderr, "  vctool %s %s\n", name.c_str(), entry.usage);
}

struct UsageFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

// Registering the same name twice replaces the earlier entry.
Command::Command(const char* name, const char* usage, Handler handler) { Registry()[name] = Entry{usage, handler}; }

void UsageError(const std::string& message) { throw UsageFailure(message); }

int ToInt(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text.c_str(), &end, 10);
    // This rejects empty text and trailing characters: for "12x", end stops at 'x'. It also
    // rejects overflow of long and values outside the 32-bit int range.
    if (text.empty() || *end != '\0' || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        UsageError("not an integer: " + text);
    return static_cast<int>(value);
}

double ToDouble(const std::string& text) {
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0') UsageError("not a number: " + text);
    return value;
}

}  // namespace vctool

int main(int argc, char** argv) {
    using namespace vctool;
    if (argc < 2) {
        PrintUsage();
        return 2;
    }
    auto it = Registry().find(argv[1]);
    if (it == Registry().end()) {
        std::fprintf(stderr, "vctool: unknown command '%s'\n", argv[1]);
        PrintUsage();
        return 2;
    }
    // VCTOOL_TURN_WAIT_MS: how long a folder's turn is waited for (tests shorten it).
    if (const char* wait = std::getenv("VCTOOL_TURN_WAIT_MS"))
        vc::fs::SetTurnWaitLimit(std::chrono::milliseconds(std::atoll(wait)));
    // Only UsageFailure is caught here, so any other exception from a handler leaves main.
    try {
        return it->second.handler(Args(argv + 2, argv + argc));
    } catch (const UsageFailure& e) {
        std::fprintf(stderr, "vctool %s: %s\nusage: vctool %s %s\n", argv[1], e.what(), argv[1], it->second.usage);
        return 2;
    }
}
