// The watched-folder run: scans the input folder once or at an interval, converts every PDF
// found into the output folder with the page's default job, and then deletes the source,
// moves it into "_converted" or "_failed" beside it, or leaves it.
//
// A source is deleted only when every one of its pages was written, and those pages are on the
// disk. A source that changed while it was converted (saved anew or written to, or another
// version put at its name) is neither deleted nor moved: the next pass converts the new
// version. At an interval a source that failed is filed into "_failed" by a later pass that
// finds it unchanged since; one that changed meanwhile is converted again. A source that a
// process of this machine holds open for writing is never deleted or moved (where that cannot
// be known, a failed one is filed only after it has stayed unchanged for the settle limit). A
// source that can be neither moved nor deleted is not converted again by the same run. The run works through the
// folders the pass opened (see watchfiles.h). A file is converted only once its stamp has held between two looks
// kSettleSeconds apart and its times are settled: a single pass looks at its files as it scans and waits once for them,
// and waits at most WatchSetup::settleLimit in all for those that keep changing (a file still changing then is left,
// and the log and the status line say so); at an interval a later pass makes the second look. A file that went before
// its turn is passed over without a word.
//
// Threads: Start() runs the watch on a worker thread of its own, RunHere() on the calling
// thread. RequestStop() and the flags may be used from any thread; nothing else changes while
// a run is active.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "filelistrun.h"
#include "jobengine.h"
#include "naming.h"
#include "pathutil.h"
#include "runlog.h"
#include "settings.h"
#include "textutil.h"
#include "watchfiles.h"

namespace vc {

// The page's check boxes as Start finds them.
struct WatchBoxes {
    bool subdir = false;          // include subfolders
    bool deleteSource = false;    // delete the source after its conversion
    bool folderPerPdf = false;    // a folder per PDF
    bool intervalMode = false;    // watch at an interval (else one pass)
    bool keepSubfolders = false;  // mirror the input folder's subfolders
};

// Everything a run reads, taken when Start is pressed and not changed while it runs.
struct WatchSetup {
    std::string inputRoot;   // absolute, ending in '/'
    std::string outputRoot;  // absolute, ending in '/'
    WatchBoxes boxes;
    int interval = 5;  // seconds between passes, 0..999
    int policy = EXISTS_NEWNAME;
    JobSettings job;  // the page's defaults, type mapped by the edition
    bool logOn = false;
    std::string logFolder;         // "" for defaultLogFolder
    std::string defaultLogFolder;  // the program's log folder
    // How long a single pass waits at most, in all, for files that keep changing (the time spent
    // converting does not count).
    std::chrono::seconds settleLimit{60};
};

// The seconds box as the run takes it: its leading number, held within 0..999.
int WatchInterval(const std::string& secondsText);
// The snapshot at Start: roots made absolute with a final '/', the interval from the seconds
// box, the job's type mapped by the edition.
WatchSetup MakeWatchSetup(const std::string& input, const std::string& output, const WatchBoxes& boxes,
                          const std::string& secondsText, int policy, JobSettings job, int edition);

// The status line's text for a file or message: "当前: <text>", the text escaped
// (EscapeControls); "" stays "".
std::string WatchStatusLine(const std::string& text);
inline constexpr char kWatchNothingFound[] = "请添加更多支持文件到文件夹！";
// The input folder is gone (renamed, deleted, its drive unplugged) or may not be used (a link
// that another user put in its place in a shared folder): the pass made nothing.
inline constexpr char kWatchInputMissing[] = "您必须选择一个文件夹进行监视。";
// A source left where it is because its subfolder ("_converted" or "_failed") is not one a
// source may be moved into (a link, another user's folder, no folder): "留在原处（_converted 不可用）",
// logged as a "[状态]" line and shown after the source's path on the status line.
std::string WatchLeftInPlace(const char* subfolder);
// A file still changing once a single pass has waited its whole settleLimit is left where it
// is for a later run: logged as a "[状态]" line and shown after its path on the status line.
inline constexpr char kWatchStillChanging[] = "留在原处（仍在变化）";

// What became of a source. Stuck: it could not be moved or deleted; Refused: its subfolder is
// not one it may be moved into. Either stays where it is, and this run does not convert it
// again.
enum class Disposal { Left, Deleted, MovedConverted, MovedFailed, Stuck, Refused };

struct WatchFileResult {
    std::string source;
    int status = STATUS_DONE;  // STATUS_DONE, STATUS_FAILED, STATUS_ABORTED or STATUS_PATHTOOLONG
    Disposal disposal = Disposal::Left;
    std::string movedTo;  // for the two moves
};

// The page as the run sees it. Called on the worker thread.
class IWatchView {
public:
    virtual ~IWatchView() = default;
    // The status line: a WatchStatusLine text, or "" to clear it.
    virtual void SetStatusLine(const std::string& line) = 0;
    // Each file converted; at an interval a failed source is told of again (status
    // STATUS_FAILED) when a later pass comes to file it (FileFailed).
    virtual void FileDone(const WatchFileResult&) {}
    // After each pass, once its log lines are written (interval mode: before the wait).
    virtual void PassDone(int /*passes*/) {}
};

// Where the services of a run come from. Each must outlive the run. The busy report (shared
// with the file-list run) is told on Start, and as the worker's last step, after the log
// was written: the page's Start button, its controls and the main window's busy state.
struct WatchRunServices {
    IConverter& engine;
    IWatchView& view;
    IBusyReport& busy;
    ISystemActions& system;     // the after-run action
    const Settings& settings;   // "after", read as a one-pass run ends
    IAskSaveAs* ask = nullptr;  // the Save-As question of EXISTS_ASK
};

class WatchRun {
public:
    explicit WatchRun(WatchRunServices services);
    ~WatchRun();  // stops and joins a worker still running
    WatchRun(const WatchRun&) = delete;
    WatchRun& operator=(const WatchRun&) = delete;

    // Starts the worker: ReportBusy(true) here, then the run on a thread. False, and nothing
    // done, while the previous worker has not finished its last step.
    bool Start(const WatchSetup& setup);
    // The whole run on this thread (the command-line driver).
    void RunHere(const WatchSetup& setup);
    // Noticed before the next file, the next page and each second of the interval wait.
    void RequestStop();
    // True from Start until the worker clears it near its end.
    bool Running() const { return worker_.running; }
    bool StopRequested() const { return worker_.stop; }
    // True from Start until the worker's last step is done.
    bool WorkerActive() const { return worker_.active; }
    // Waits for the worker (never from a thread that the worker's view calls block on).
    void Join() { worker_.Join(); }

private:
    // The mode loop, then the end: the status line cleared after a stop, the flags cleared,
    // the log written, the busy report.
    void Watch();
    // Scans the watched folder and takes its files, as the mode says.
    void Pass();
    // At an interval: the files that have settled are converted, the rest wait for a later pass.
    void PassAtInterval(const WatchTree& tree, const std::vector<WatchFileEntry>& files);
    // A single pass: every file is waited for until it has settled, all of them within one
    // settleLimit.
    void SinglePass(const WatchTree& tree, const std::vector<WatchFileEntry>& files);
    // A look at a file: its stamp, and since when (by the steady clock) a look has seen it so.
    struct Look {
        FileStamp stamp;
        bool changeTimeKept = true;  // the file system keeps change times (ChangeTimeKept)
        std::chrono::steady_clock::time_point since;
    };
    // The file of an entry now (nothing when it went), and whether the run leaves it alone.
    std::optional<Look> LookAt(const WatchTree& tree, const WatchFileEntry& entry,
                               std::chrono::steady_clock::time_point now) const;
    // A pass at an interval: the files found that it takes (each with its stamp), the rest
    // kept in looks_ for a later look; the first of those in waiting.
    std::vector<std::pair<WatchFileEntry, FileStamp>> TakeSettled(const WatchTree& tree,
                                                                  const std::vector<WatchFileEntry>& files,
                                                                  std::string& waiting);
    // A single pass waits until a file has settled since the look at it, checking the stop
    // request at least every second, until the deadline; the stamp it settled with, or nothing
    // when the stop or the deadline came first (late then says which) or the file went.
    std::optional<FileStamp> WaitUntilSettled(const WatchTree& tree, const WatchFileEntry& entry, Look look,
                                              std::chrono::steady_clock::time_point deadline, bool& late);
    // A single pass: waits until the file has settled (WaitUntilSettled) and converts it, again
    // when it changed just as it settled. False when the pass's deadline came first; the time
    // spent converting moves the deadline on.
    bool ConvertOnceSettled(const WatchTree& tree, const WatchFileEntry& entry, Look look,
                            std::chrono::steady_clock::time_point& deadline);
    // The log and the status line say that a file still changing was left where it is.
    void SayStillChanging(const std::string& path);
    // Converts a source that is still the file that settled. False, and nothing done, when it
    // has changed since; a file that went is passed over.
    bool ConvertFile(const WatchTree& tree, const WatchFileEntry& entry, const FileStamp& settled);
    // The source's opened document into its output folder, then the source deleted, moved or
    // left: the file's status and what became of the source, into result.
    void ConvertDocument(JobDocument& document, WatchSource& source, WatchFileResult& result);
    // Sends the job's options to the opened document, makes the folder per PDF (folder then
    // names it) and sets the output folder; the document's page count.
    int SetUpDocument(HCONVERTER handle, const SplitPath& parts, std::string& folder);
    // A source that failed: at an interval it is moved into "_failed" by a later pass
    // (FailedLater).
    void SourceFailed(WatchSource& source, WatchFileResult& result);
    // The output folder of a source: the output root, or with kept subfolders the source's
    // folder under it (made).
    std::string OutputFolderOf(const SplitPath& parts) const;
    // Has the engine write the page list, closes the document (a multipage file that does not
    // take its place counts as a failed entry), logs the document's end; the file's status.
    int ConvertPages(JobDocument& document, const DocumentNaming& doc, NamingOutcome& outcome);
    // True when the stop came during the wait.
    bool WaitInterval();
    // Waits until then, or the stop: true when the stop came.
    bool WaitFor(std::chrono::steady_clock::time_point until);
    // Sets the status line unless it already shows that text.
    void SetStatus(const std::string& text);
    void WriteLog();
    // Deletes or moves a handled source that is still the file that was opened; a source that
    // stays where no later pass may convert it again is remembered.
    Disposal Dispose(WatchSource& source, bool whole, bool failed, bool stopped, std::string& movedTo);
    // A source whose subfolder may not take it stays, and the log and the status line say so
    // (logInput: with a time and input line of its own, as a later pass files it).
    Disposal MoveAside(WatchSource& source, const char* subfolder, std::string& movedTo, bool logInput = false);
    // At an interval a failed source is filed into "_failed" only by a later pass that finds it
    // as it was (FileFailed), so that a copy that stalled half way, and then went on, is taken
    // again. One whose "_failed" may not take it stays at once (MoveAside).
    Disposal FailedLater(WatchSource& source, std::string& movedTo);
    // A source that failed at an earlier pass, unchanged since and still the file that settled,
    // is filed into "_failed" (the view hears of it again), unless a process holds it open for
    // writing or, where that cannot be known, it failed less than the settle limit ago: then it
    // waits for a later pass. False, and nothing done, when no such failure is known or the file
    // changed: it is converted again.
    bool FileFailed(const WatchTree& tree, const WatchFileEntry& entry, const FileStamp& settled);
    // A source that a process holds open for writing is left where it is; this run does not
    // convert it again while it stays as it is.
    Disposal LeftWhileWriting(const WatchSource& source);
    // A step of the file's that could not have its turn at a folder is told in the log and on
    // the status line: whether there was one.
    bool SayTurnRefused();
    // The pages of a source that is to be deleted, and the folders made for them, on the disk;
    // false when a folder could not be flushed.
    [[nodiscard]] bool FlushOutputFolders(const std::string& folder) const;
    // A source left where it is that this run does not convert again while it stays as it is
    // (by its path and stamp, see SourceKey in watchrun.cpp).
    void Remember(const WatchSource& source);
    bool Remembered(const WatchSource& source) const;

    WatchRunServices services_;
    WatchSetup setup_;
    RunLog log_;
    RunOutputs outputs_;
    // Sources this run leaves where they are and will not convert again, as they were when
    // converted, so that a new file of the same name is taken.
    std::set<std::pair<std::string, FileStamp>> remembered_;
    // Sources that failed at an interval, as they were then (as SourceKey tells them) and when,
    // for a later pass to file into "_failed".
    struct Failure {
        FileStamp stamp;
        std::chrono::steady_clock::time_point at;
    };
    std::map<std::string, Failure> failed_;
    // The files of the last pass at an interval, as it saw them.
    std::map<std::string, Look> looks_;
    // The status line as last set.
    std::string statusLine_;

    std::mutex waitMutex_;
    std::condition_variable waitWake_;
    RunWorker worker_;
};

}  // namespace vc
