/*
 * Builds output names in two steps: Prepare fills facts from the source file, indexed in the same
 * order as the placeholder letters, and replaces each "$X" with its fact; FormatCounter then turns
 * each run of '#' in that result into the page counter. FormatCounter leaves prepared_ unchanged,
 * so one Prepare serves every page. Calling FormatCounter before Prepare formats an empty pattern.
 */
#include "namepattern.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMimeDatabase>
#include <QString>
#include <cstdio>

namespace vc {
namespace {

// Each letter's position is both its Fact value and its index in facts; the terminating NUL ends
// the loop in ExpandPlaceholders.
constexpr char kPlaceholders[] = "FNOTSKCAIUYMD";
constexpr char kDefaultPattern[] = "$F####";

enum Fact { kF, kN, kO, kT, kS, kK, kC, kA, kI, kU, kY, kM, kD };

std::string ShellTypeName(const std::string& path) {
    // Built once and shared by every call; matching by extension only means the file's contents
    // are never read.
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(QString::fromStdString(path), QMimeDatabase::MatchExtension);
    return type.isDefault() ? std::string() : type.comment().toStdString();
}

}  // namespace

CNamePattern::CNamePattern() : clock([] { return std::time(nullptr); }), typeName(ShellTypeName) {}

void CNamePattern::Prepare(const std::string& sourcePath, const std::string& pattern) {
    prepared_ = pattern.empty() ? kDefaultPattern : pattern;
    CollectFileFacts(sourcePath);
    ExpandPlaceholders();
}

std::string CNamePattern::FormatLocalFileTime(time_t time) {
    struct tm t {};
    // A time that cannot be converted leaves the fact empty.
    if (!::localtime_r(&time, &t)) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%02d-%02d-%d %d-%02d-%02d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900, t.tm_hour,
                  t.tm_min, t.tm_sec);
    return text;
}

void CNamePattern::CollectFileFacts(const std::string& path) {
    for (std::string& fact : facts) fact.clear();
    facts[kT] = typeName ? typeName(path) : std::string();

    // A file that cannot be opened reads as size 0 and no times.
    long long size = 0;
    bool known = false;
    struct statx sx {};
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        // With an empty path and AT_EMPTY_PATH, statx reports on the open descriptor itself.
        known = ::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0;
        ::close(fd);
    }
    if (known) {
        size = static_cast<long long>(sx.stx_size);
        // When the file system reports no birth time, the modification time is used instead.
        time_t created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
        facts[kC] = FormatLocalFileTime(created);
        facts[kA] = FormatLocalFileTime(sx.stx_atime.tv_sec);
        facts[kI] = FormatLocalFileTime(sx.stx_mtime.tv_sec);
    }

    SplitPath parts = SplitPathParts(path);
    facts[kF] = parts.name;
    facts[kN] = parts.name + parts.ext;
    facts[kO] = parts.ext;
    facts[kS] = std::to_string(size);
    // Sizes from 1 to 1023 bytes count as 1KB so a small file never shows 0KB; other sizes
    // truncate, so 2047 bytes gives 1KB.
    long long kb = (size > 0 && size < 1024) ? 1 : size / 1024;
    facts[kK] = std::to_string(kb) + "KB";

    time_t now = clock ? clock() : std::time(nullptr);
    struct tm utc {};
    ::gmtime_r(&now, &utc);
    // Today's date is taken in UTC, while the file times are local. U has no padding: March 5 2024
    // gives "202435".
    int year = utc.tm_year + 1900, month = utc.tm_mon + 1, day = utc.tm_mday;
    facts[kU] = std::to_string(year) + std::to_string(month) + std::to_string(day);
    facts[kY] = std::to_string(year);
    facts[kM] = std::to_string(month);
    facts[kD] = std::to_string(day);
}

void CNamePattern::ExpandPlaceholders() {
    for (int i = 0; kPlaceholders[i]; ++i) {
        const char placeholder[] = {'$', kPlaceholders[i], '\0'};
        const std::string& fact = facts[i];
        // Searching on after the inserted fact: a fact holding its own placeholder stays as
        // it is, while later placeholders inside it are replaced by their own step.
        for (size_t pos = prepared_.find(placeholder); pos != std::string::npos;
             pos = prepared_.find(placeholder, pos + fact.size()))
            prepared_.replace(pos, 2, fact);
    }
}

size_t CNamePattern::CountHashRun(const std::string& text, size_t start) {
    size_t end = start;
    while (end < text.size() && text[end] == '#') ++end;
    return end - start;
}

std::string CNamePattern::FormatCounter(long long counter) const {
    std::string name = prepared_;
    const std::string digits = std::to_string(counter);
    for (size_t pos = name.find('#'); pos != std::string::npos; pos = name.find('#', pos)) {
        size_t run = CountHashRun(name, pos);
        std::string text = digits;
        // Counter 7 with run 4 gives "0007"; counter 12345 with run 3 stays "12345", longer than
        // the run.
        if (run > digits.size()) {
            char padded[64];
            // The width is capped at 40 to fit the buffer, and the missing zeros go in after any
            // minus sign: run 45 gives 40 characters plus 5 zeros.
            int width = run > 40 ? 40 : static_cast<int>(run);
            std::snprintf(padded, sizeof padded, "%0*lld", width, counter);
            text = padded;
            if (run > 40) text.insert(counter < 0 ? 1 : 0, run - 40, '0');
        }
        name.replace(pos, run, text);
        pos += text.size();
    }
    // This runs after all replacements, so a '/' that came from a fact is replaced as well.
    for (char& c : name)
        if (c == '/' || c == '\0') c = '_';
    return name;
}

}  // namespace vc
