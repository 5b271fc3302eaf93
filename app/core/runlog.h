// Run status values and words, and the run's log: lines collected in memory and appended to
// the day's log file when the run ends.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace vc {

// Status values: 0..100 is progress; 100 is also done.
constexpr int STATUS_DONE = 100;
constexpr int STATUS_FAILED = -2;
constexpr int STATUS_ABORTED = -3;
constexpr int STATUS_PATHTOOLONG = -5;

// The word of a final status, or nullptr for any other value.
const char* StatusWord(int status);

// A text as a log line or the status line shows it: its control characters (U+0000..U+001F,
// U+007F, U+0080..U+009F) escaped as "\n", "\r", "\t" or "\x1b", the line and paragraph
// separators (U+2028, U+2029) and the bidirectional controls (U+061C, U+200E, U+200F,
// U+202A..U+202E, U+2066..U+2069) as "\u202e", and a backslash doubled, so that a file name
// neither breaks a line nor reads as another name or in another order. Other text, and bytes
// that are not UTF-8, stay as they are.
std::string EscapeControls(std::string_view text);

// Log tags.
inline constexpr char kTagTime[] = "[时间]";
inline constexpr char kTagInput[] = "[输入]";
inline constexpr char kTagOutput[] = "[输出]";
inline constexpr char kTagStatus[] = "[状态]";

// What a run says, as a "[状态]" line and on the watch's status line, when a step could not have
// its turn at a folder (folderturn.h: another process kept it too long, or the store cannot lock
// it): the folder named.
std::string FolderTurnRefused(const std::string& folder);

class RunLog {
public:
    RunLog();

    // Adds "tag: text" with CRLF, the text escaped (EscapeControls); a long line is kept whole.
    void AppendLog(const std::string& tag, const std::string& text);
    // Logs the word of a final status ("[状态]"); other values log nothing.
    void LogStatus(int status);
    // Logs the folder whose turn a step of this thread last could not have (TakeTurnRefusal) as a
    // "[状态]" line, FolderTurnRefused: that text, or "" when there was none.
    std::string LogTurnRefusal();
    // The local date and time "2024/03/05 9:07:03".
    std::string FormatTimestamp() const;
    // When logOn, appends the buffer in code page 936 to "<folder>/YYYY_MM_DD.log" (local
    // date), creating the folder chain; an empty folder is defaultFolder. Only into a regular
    // file, never through another user's link (TrustedLink), and on fusefat in the folder's
    // turn: otherwise nothing is made or written. Then empties the buffer in every case. True
    // when something was written.
    bool WriteLogFile(bool logOn, const std::string& folder, const std::string& defaultFolder);

    const std::string& Buffer() const { return buffer_; }

    // Test hook: the clock for timestamps and the file name.
    std::function<time_t()> clock;

private:
    std::string buffer_;
};

// Where a file-list row shows its status.
class IRowStatusView {
public:
    virtual ~IRowStatusView() = default;
    virtual void SetStatusText(int row, const std::string& text) = 0;
};

// The rows' status column: numbers while converting, then the final word, which is logged.
class RowStatus {
public:
    RowStatus(IRowStatusView& view, RunLog& log) : view_(view), log_(log) {}
    // A run sets the last status shown to 0 as it begins a row.
    void BeginRow() { last_ = 0; }
    void SetRowStatus(int row, int value);

private:
    IRowStatusView& view_;
    RunLog& log_;
    int last_ = 0;
};

}  // namespace vc
