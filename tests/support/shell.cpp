/*
 * Runs commands through sh with popen, collecting their standard output, and builds their text:
 * Quote makes any string one single-quoted shell word, which WithPath and AsNobody rely on.
 */
#include "shell.h"

#include <sys/wait.h>

#include <cstdio>

namespace vctest {

std::string Shell(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        if (status) *status = -1;
        return out;
    }
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    int rc = ::pclose(pipe);
    // pclose gives a wait status; a command ended by a signal reports -1.
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // A quote ends the quoted text, adds an escaped quote and reopens it: a'b becomes
        // 'a'\''b'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::string WithPath(const std::string& command, const std::string& path) {
    std::string out = command;
    for (size_t at = out.find("{}"); at != std::string::npos; at = out.find("{}", at)) {
        const std::string quoted = Quote(path);
        out.replace(at, 2, quoted);
        // The search resumes after the inserted text, so a "{}" inside the path stays.
        at += quoted.size();
    }
    return out;
}

int AsNobody(const std::string& folder, const std::string& command) {
    int status = -1;
    Shell("cd " + Quote(folder) + " && setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c " + Quote(command),
          &status);
    return status;
}

}  // namespace vctest
