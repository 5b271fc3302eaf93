/*
 * Collects a run's log lines in memory, appends them to the day's log file when the run ends, and
 * maps final status values to their words. Every line goes through AppendLog, which passes its
 * text through EscapeControls. SetRowStatus and LogTurnRefusal both add lines through AppendLog.
 * WriteLogFile alone converts the buffer to code page 936, writes it and empties it. The
 * replaceable clock gives both the timestamp and the file's date.
 */
#include "runlog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "codepage.h"
#include "folderfd.h"
#include "folderturn.h"
#include "fsutil.h"

namespace vc {

const char* StatusWord(int status) {
    switch (status) {
        case STATUS_DONE: return "完成";
        case STATUS_FAILED: return "失败";
        case STATUS_ABORTED: return "中止";
        case STATUS_PATHTOOLONG: return "路径太长";
        // Progress values 0..99 and unknown values give nullptr, which callers test before
        // logging.
        default: return nullptr;
    }
}

namespace {

// The three bytes in UTF-8 of the line and paragraph separators and the bidirectional
// controls (U+200E, U+200F, U+2028..U+202E, U+2066..U+2069), or of U+061C (two bytes): the
// code point, else 0.
unsigned SeparatorOrBidiAt(std::string_view text, size_t i) {
    // Past the end this reads 0, which matches no lead or continuation byte, so a sequence cut
    // short at the end is not taken.
    auto at = [&](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    if (at(i) == 0xD8 && at(i + 1) == 0x9C) return 0x061C;
    if (at(i) != 0xE2 || (at(i + 1) != 0x80 && at(i + 1) != 0x81)) return 0;
    // E2 80 AE gives 0x2000 + (0x00 << 6) + 0x2E = 0x202E; E2 81 A6 gives 0x2000 + 0x40 + 0x26 =
    // 0x2066.
    const unsigned code = 0x2000 + ((at(i + 1) & 0x3F) << 6) + (at(i + 2) & 0x3F);
    if ((at(i + 2) & 0xC0) != 0x80) return 0;
    const bool marks = code == 0x200E || code == 0x200F;
    const bool separatorsAndEmbeddings = code >= 0x2028 && code <= 0x202E;
    const bool isolates = code >= 0x2066 && code <= 0x2069;
    return marks || separatorsAndEmbeddings || isolates ? code : 0;
}

}  // namespace

std::string EscapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // "\x1b" for a control character, "\u202e" for a separator or a bidirectional control.
    auto hex = [&](char letter, int digits, unsigned code) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\%c%0*x", letter, digits, code);
        out += escape;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const unsigned next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte == '\\') {
            // Doubling the backslash keeps a literal "\n" in a name apart from an escaped newline.
            out += "\\\\";
        } else if (byte < 0x20 || byte == 0x7F) {
            hex('x', 2, byte);
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080..U+009F in UTF-8
            // Only the second byte is printed, since it equals the code point: C2 85 becomes
            // "\x85".
            hex('x', 2, next);
            ++i;
        } else if (const unsigned code = SeparatorOrBidiAt(text, i)) {
            hex('u', 4, code);
            // Skips the rest of the sequence beyond the loop's own step: one byte more for the
            // two-byte U+061C, two for the three-byte characters.
            i += code < 0x800 ? 1 : 2;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

RunLog::RunLog() : clock([] { return std::time(nullptr); }) {}

std::string FolderTurnRefused(const std::string& folder) { return "无法独占文件夹：" + folder; }

std::string RunLog::LogTurnRefusal() {
    const std::string folder = vc::fs::TakeTurnRefusal();
    if (folder.empty()) return {};
    std::string said = FolderTurnRefused(folder);
    AppendLog(kTagStatus, said);
    return said;
}

void RunLog::AppendLog(const std::string& tag, const std::string& text) {
    buffer_ += tag;
    buffer_ += ": ";
    buffer_ += EscapeControls(text);
    buffer_ += "\r\n";
}

void RunLog::LogStatus(int status) {
    if (const char* word = StatusWord(status)) AppendLog(kTagStatus, word);
}

std::string RunLog::FormatTimestamp() const {
    time_t now = clock();
    struct tm t {};
    ::localtime_r(&now, &t);
    char text[64];
    // The hour is not padded, as in "9:07:03".
    std::snprintf(text, sizeof text, "%d/%02d/%02d %d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec);
    return text;
}

bool RunLog::WriteLogFile(bool logOn, const std::string& folder, const std::string& defaultFolder) {
    bool written = false;
    if (logOn) {
        time_t now = clock();
        struct tm t {};
        ::localtime_r(&now, &t);
        char name[64];
        // The name comes from the clock's local date, so every run of one day appends to one file.
        std::snprintf(name, sizeof name, "%d_%02d_%02d.log", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
        const std::string dir = vc::fs::WithFinalSlash(folder.empty() ? defaultFolder : folder);
        // Never through another user's link (on the way, or at the day's name): nothing is
        // made or written there.
        int fd = -1;
        const vc::fs::Fd opened(vc::fs::OpenFolderPath(dir, true));
        // Made and written in the folder's turn where changes need it (fusefat).
        const vc::fs::ChangeTurn turn(opened.get());
        // fd stays -1 when the folder does not open or its turn is refused, and then nothing is
        // written.
        if (opened && turn.ok()) fd = vc::fs::OpenForAppendAt(opened.get(), name);
        std::string bytes = cp936::FromUtf8(buffer_);
        if (fd >= 0) {
            // One write: the run's lines stay together when two runs append to the same day.
            size_t done = 0;
            while (done < bytes.size()) {
                ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                // An interrupted write is retried. Any other failure, or a write of 0 bytes, ends
                // the loop, and the file then does not count as written.
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            written = done == bytes.size();
            ::close(fd);
        }
    }
    // The buffer is emptied whether logging was on or not and whether the write succeeded, so the
    // next run starts with no old lines.
    buffer_.clear();
    return written;
}

void RowStatus::SetRowStatus(int row, int value) {
    // A number is shown only when it differs from the last one. Negative final values never show
    // as numbers.
    if (value >= 0 && value != last_) {
        view_.SetStatusText(row, std::to_string(value));
        last_ = value;
    }
    // 100 is both the last progress number and STATUS_DONE, so it shows "100" and then the word.
    // Every call with a final value shows and logs the word again, even a repeated one.
    if (const char* word = StatusWord(value)) {
        view_.SetStatusText(row, word);
        log_.AppendLog(kTagStatus, word);
    }
}

}  // namespace vc
