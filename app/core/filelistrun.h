// The file-list run: the list's PDF files converted one after the other on a worker thread,
// each row showing its progress and final status, with stop and continue.
#pragma once

#include <string>
#include <vector>

#include "jobengine.h"
#include "naming.h"
#include "pathutil.h"
#include "runlog.h"
#include "runworker.h"
#include "settings.h"

namespace vc {

// The list as the run sees it. Called on the worker thread, except during ResetRows.
class IFileListRowView : public IRowStatusView {
public:
    // Selects the row alone and scrolls it into view.
    virtual void SelectRow(int row) = 0;
    // What the run changed in its copy of a row's record, for the list's own record: whether
    // the row was processed, and the type it was converted as. Told as the run leaves the row,
    // and for every row by ResetRows.
    virtual void RowProcessed(int /*row*/, int /*processed*/, int /*type*/) {}
};

// Output mode (key "outMode").
enum OutputMode { OUTMODE_SOURCE = 0, OUTMODE_TARGET = 1 };

// What a run takes from its page when it starts.
struct FileListRunSetup {
    int outputMode = OUTMODE_SOURCE;
    int folderPerPdf = 0;
    std::string targetFolder;     // used in target mode
    int policy = EXISTS_NEWNAME;  // key "exists"
    bool continueRun = false;     // convert only the rows not yet processed
    int edition = kBuildEdition;
    bool logOn = false;            // key "log"
    std::string logFolder;         // key "logpath"
    std::string defaultLogFolder;  // where the log goes when logFolder is empty
};

// Where the services of a run come from. Each must outlive the run.
struct FileListRunServices {
    IConverter& engine;
    IFileListRowView& view;
    IBusyReport& busy;
    ISystemActions& system;     // the after-run action
    const Settings& settings;   // "after", read as the run ends
    IAskSaveAs* ask = nullptr;  // the Save-As question of EXISTS_ASK
};

class FileListRun {
public:
    // The run works on its own copy of the rows; the view hears what it changed.
    FileListRun(std::vector<JobSettings> rows, FileListRunServices services);
    ~FileListRun();  // stops and joins a worker still running
    FileListRun(const FileListRun&) = delete;
    FileListRun& operator=(const FileListRun&) = delete;

    // Rows that a run has begun (continue-or-new question when neither 0 nor all).
    int ProcessedCount() const;
    // A new conversion: every row's status "-" and processed 0. Call before Start.
    void ResetRows();

    // Starts the worker: ReportBusy(true) here, then ConvertList on a thread. False, and
    // nothing done, while the previous worker has not finished its last step.
    bool Start(const FileListRunSetup& setup);
    // Runs the whole run on this thread (the command-line driver).
    void RunHere(const FileListRunSetup& setup);
    // The stop request: the worker notices it before the next row or page.
    void RequestStop() { worker_.stop = true; }
    // True from Start until the worker has cleared it near its end.
    bool Converting() const { return worker_.running; }
    // True from Start until the worker's last step is done.
    bool WorkerActive() const { return worker_.active; }
    // Waits for the worker (never from a thread that the worker's view calls block on).
    void Join() { worker_.Join(); }

    RunLog& Log() { return log_; }

private:
    void ConvertList();
    void ConvertRow(int row, const std::string& targetFolder, RowStatus& status);
    void EndRun(bool stopped, const std::string& targetFolder);

    std::vector<JobSettings> rows_;
    FileListRunServices services_;
    FileListRunSetup setup_;
    RunLog log_;
    RunOutputs outputs_;
    bool rowStopped_ = false;
    RunWorker worker_;
};

}  // namespace vc
