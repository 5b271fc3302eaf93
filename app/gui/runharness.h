// What the file-list page and the watched-folder page share around their runs: the engine, the
// settings file the run reads, the log switch and folder, and the run's reports and its
// Save-As question brought to the page's thread.
//
// The worker never waits for a report: each one is queued to the page's thread with the row
// index and the values it carries, and runs there in the order it was sent, or not at all when
// the page is gone first. Only the Save-As question waits for its answer. The start of a run is
// reported on the page's own thread and handled at once; the busy message reaches the main
// window right after the page's handler, so it hears 1 before the worker starts and 0 once the
// page has taken the run's end.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engineconverter.h"
#include "filelistrun.h"
#include "naming.h"
#include "runworker.h"
#include "settings.h"
#include "watchrun.h"

namespace vc {

class CPage;

class RunHarness final : public IFileListRowView, public IWatchView, public IBusyReport, public IAskSaveAs {
public:
    // What the page does with the reports, on its own thread; a missing one is not wanted.
    struct Handlers {
        std::function<void(bool busy)> busy = {};
        std::function<void(int row, const std::string& text)> rowStatus = {};
        std::function<void(int row)> selectRow = {};
        std::function<void(int row, int processed, int type)> rowProcessed = {};
        std::function<void(const std::string& line)> statusLine = {};
    };

    // The harness of a page: a member of it, so that it goes with the page.
    RunHarness(CPage& page, Handlers handlers);
    ~RunHarness() override;
    RunHarness(const RunHarness&) = delete;
    RunHarness& operator=(const RunHarness&) = delete;

    IConverter& Engine() { return engine_; }

    // The services of a run (FileListRunServices or WatchRunServices): this engine, this
    // harness as view, busy report and Save-As question, the program's after-run actions and
    // the run settings.
    template <class Services>
    Services ServicesOfRun() {
        return Services{engine_, *this, *this, SystemActions(), RunSettings(), this};
    }
    // The existing-file policy ("exists") as the settings file holds it now.
    int ExistsPolicy() { return RunSettings().GetInt("exists"); }
    // "log" and "logpath", read whenever the page is shown; a run takes them as it starts.
    void ReadLogSettings(const Settings& settings);
    template <class Setup>
    void TakeLogSettings(Setup& setup) const {
        setup.logOn = logOn_ == 1;
        setup.logFolder = logFolder_;
        setup.defaultLogFolder = DefaultLogFolder();
    }

    // True from a run's start until the page has handled its end (the page's thread).
    bool Busy() const { return busy_; }

    // The page's end: a Save-As question the worker waits on is answered as cancelled, as is
    // any later one; then the run is stopped and its worker joined.
    template <class Run>
    void StopAndJoin(Run* run) {
        EndQuestions();
        if (!run) return;
        run->RequestStop();
        run->Join();
    }

    // IFileListRowView
    void SetStatusText(int row, const std::string& text) override;
    void SelectRow(int row) override;
    void RowProcessed(int row, int processed, int type) override;
    // IWatchView
    void SetStatusLine(const std::string& line) override;
    // IBusyReport
    void ReportBusy(bool busy) override;
    // IAskSaveAs: the save dialog on the page (the filter's first part); nullopt when cancelled.
    std::optional<std::string> AskSaveAs(const std::string& filter, const std::string& title) override;

private:
    struct Question;

    // Runs fn on the page's thread: at once there, else queued without waiting.
    template <class F>
    void Post(F fn);
    std::optional<std::string> AskOnPage(const std::string& filter, const std::string& title);
    void EndQuestions();
    Settings& RunSettings();
    static std::string DefaultLogFolder();
    static ISystemActions& SystemActions();

    CPage& page_;
    Handlers handlers_;
    EngineConverter engine_;
    std::unique_ptr<Settings> runSettings_;
    int logOn_ = 0;
    std::string logFolder_;
    bool busy_ = false;

    std::mutex questionMutex_;
    std::condition_variable questionAnswered_;
    bool questionsEnded_ = false;
};

}  // namespace vc
