// Output names from a pattern: $ placeholders take facts of the source file, runs of '#' the
// page counter.
#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "textutil.h"  // SplitPathParts

namespace vc {

class CNamePattern {
public:
    CNamePattern();

    // Collects the source's facts and replaces the placeholders; "" means "$F####".
    void Prepare(const std::string& sourcePath, const std::string& pattern);
    // The prepared pattern with every run of '#' replaced by the counter, zero-padded to the
    // run's length; '/' and NUL become '_' so that the name stays in its folder.
    std::string FormatCounter(long long counter) const;

    void CollectFileFacts(const std::string& path);
    void ExpandPlaceholders();
    static size_t CountHashRun(const std::string& text, size_t start);
    // Local time as month-day-year hour-minute-second ("03-05-2024 9-07-03"): ':' is not
    // allowed in names on FAT and SMB targets.
    static std::string FormatLocalFileTime(time_t time);

    const std::string& Prepared() const { return prepared_; }

    // Test hooks: the clock read for today's date, and the file type's display name.
    std::function<time_t()> clock;
    std::function<std::string(const std::string& path)> typeName;

    // Facts of the last prepared file, in placeholder order F N O T S K C A I U Y M D.
    std::string facts[13];

private:
    std::string prepared_;
};

}  // namespace vc
