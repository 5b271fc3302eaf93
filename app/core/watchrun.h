// The watched-folder run: scans the input folder once or at an interval, converts every PDF
// found into the output folder with the page's default job, and then deletes the source,
// moves it into "_converted" or "_failed" beside it, or leaves it.
//
// A source is deleted only when every one of its pages was written. A source that can be
// neither moved nor deleted is not converted again by the same run.
//
// Threads: Run() works on the calling thread (the page's worker). RequestStop() and
// IsRunning() may be called from any thread; nothing else changes while a run is active.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

#include "jobengine.h"
#include "naming.h"
#include "pathutil.h"
#include "runlog.h"
#include "settings.h"
#include "watchfiles.h"

namespace vc {

// The page's check boxes as Start finds them.
struct WatchBoxes {
    bool subdir = false;         // include subfolders
    bool deleteSource = false;   // delete the source after its conversion
    bool folderPerPdf = false;   // a folder per PDF
    bool intervalMode = false;   // watch at an interval (else one pass)
    bool keepSubfolders = false; // mirror the input folder's subfolders
};

// Everything a run reads, taken when Start is pressed and not changed while it runs.
struct WatchSetup {
    std::string inputRoot;   // absolute, ending in '/'
    std::string outputRoot;  // absolute, ending in '/'
    WatchBoxes boxes;
    int interval = 5;        // seconds between passes, 0..999
    int policy = EXISTS_NEWNAME;
    JobSettings job;         // the page's defaults, type mapped by the edition
    bool logOn = false;
    std::string logFolder;         // "" for defaultLogFolder
    std::string defaultLogFolder;  // the program's log folder
};

// The seconds box as the run takes it: its leading number, held within 0..999.
int WatchInterval(const std::string& secondsText);
// The snapshot at Start: roots made absolute with a final '/', the interval from the seconds
// box, the job's type mapped by the edition.
WatchSetup MakeWatchSetup(const std::string& input, const std::string& output, const WatchBoxes& boxes,
                          const std::string& secondsText, int policy, JobSettings job, int edition);

// The status line's text for a file or message: "当前: <text>"; "" stays "".
std::string WatchStatusLine(const std::string& text);
inline constexpr char kWatchNothingFound[] = "请添加更多支持文件到文件夹！";

// What became of a source.
enum class Disposal { Left, Deleted, MovedConverted, MovedFailed, Stuck };

struct WatchFileResult {
    std::string source;
    int status = STATUS_DONE;  // STATUS_DONE, STATUS_FAILED, STATUS_ABORTED or STATUS_PATHTOOLONG
    Disposal disposal = Disposal::Left;
    std::string movedTo;       // for the two moves
};

// The page as the run sees it. The calls come from the run's thread.
class IWatchView {
public:
    virtual ~IWatchView() = default;
    // The status line: a WatchStatusLine text, or "" to clear it.
    virtual void SetStatusLine(const std::string& line) = 0;
    // The run is over: the page's controls, its Start button ("开始") and that button's
    // state come back. The log is written and the busy report follows.
    virtual void WatchEnded(bool stopped) = 0;
    virtual void FileDone(const WatchFileResult&) {}
    // After each pass's log lines were written (interval mode: before the wait).
    virtual void PassDone(int /*passes*/) {}
};

// Busy and idle to the main window.
class IBusyReport {
public:
    virtual ~IBusyReport() = default;
    virtual void ReportBusy(bool busy) = 0;
};

class WatchRun {
public:
    // readAfterAction gives the after-run action code (key "after") when a one-pass run ends.
    WatchRun(IConverter& engine, IWatchView& view, IBusyReport& busy, ISystemActions& system,
             std::function<int()> readAfterAction);

    // Marks the run active before its thread starts, so that Stop finds it running.
    void MarkRunning() { running_ = true; }
    // The mode loop, then the end: the status line cleared after a stop, the page restored,
    // the flags cleared, the log written, the busy report 0.
    void Run(const WatchSetup& setup);
    // Noticed before the next file, the next page and each second of the interval wait.
    void RequestStop();
    bool IsRunning() const { return running_; }
    bool StopRequested() const { return stop_; }

    IAskSaveAs* ask = nullptr;  // the Save-As question of EXISTS_ASK

private:
    void Pass();
    void ConvertFile(const std::string& source);
    // True when the stop came during the wait.
    bool WaitInterval();
    void SetStatus(const std::string& text);
    void WriteLog();
    // Deletes or moves a handled source; a source that stays where no later pass may convert
    // it again is remembered.
    Disposal Dispose(const std::string& source, bool whole, bool failed, bool stopped, std::string& movedTo);
    Disposal MoveAside(const std::string& source, const char* subfolder, std::string& movedTo);
    void Remember(const std::string& source);
    bool Remembered(const std::string& source) const;

    IConverter& engine_;
    IWatchView& view_;
    IBusyReport& busy_;
    ISystemActions& system_;
    std::function<int()> readAfterAction_;

    WatchSetup setup_;
    RunLog log_;
    // Sources this run leaves where they are and will not convert again: device, inode and
    // modification time, so that a new file of the same name is taken.
    std::set<std::tuple<std::string, dev_t, ino_t, long long>> remembered_;

    std::atomic<bool> running_{false};
    std::atomic<bool> stop_{false};
    std::mutex waitMutex_;
    std::condition_variable waitWake_;
};

}  // namespace vc
