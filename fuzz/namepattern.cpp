// The name pattern: a source path and a pattern (split at the first NUL), a counter, the
// names of a few pages. The source's facts are read from a file of the path's name in the
// scratch folder, never from the path itself (any file of the system).
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzzinput.h"
#include "namepattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    long long counter = 0;
    std::memcpy(&counter, data, sizeof counter);
    if (counter > LLONG_MAX - 3) counter = LLONG_MAX - 3;
    const std::string rest(reinterpret_cast<const char*>(data + 8), size - 8);
    const size_t split = rest.find('\0');
    const std::string source = split == std::string::npos ? "/in/doc.pdf" : rest.substr(0, split);
    const std::string pattern = split == std::string::npos ? rest : rest.substr(split + 1);

    const vc::SplitPath parts = vc::SplitPathParts(source);
    if (parts.folder + parts.name + parts.ext != source) __builtin_trap();

    vc::CNamePattern names;
    names.clock = [] { return time_t(1700000000); };
    names.typeName = [](const std::string&) { return std::string("PDF 文档"); };
    names.Prepare(fuzz::ScratchFolder() + "in/" + parts.name + parts.ext, pattern);
    for (long long k = 0; k < 3; ++k) {
        const std::string out = names.FormatCounter(counter + k);
        if (out.find('/') != std::string::npos || out.find('\0') != std::string::npos) __builtin_trap();
    }
    return 0;
}
