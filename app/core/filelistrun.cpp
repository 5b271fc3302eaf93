/*
 * Runs the file list's conversion. Start and RunHere hand the setup and ConvertList to the
 * RunWorker, which walks the run's own copy of the rows through ConvertRow and reports each row to
 * the view. EndRun then writes the log, runs the after-run action unless the run was stopped, and
 * clears the worker flags. All rows share the engine, log_ and outputs_, which collects the files
 * written across the whole run. A stop seen between rows ends the loop; a stop seen inside a row
 * also marks that row unprocessed, so a continued run does it again.
 */
#include "filelistrun.h"

#include <utility>

#include "folderturn.h"
#include "fsutil.h"
#include "namepattern.h"
#include "pagerange.h"

namespace vc {

FileListRun::FileListRun(std::vector<JobSettings> rows, FileListRunServices services)
    : rows_(std::move(rows)), services_(services) {}

FileListRun::~FileListRun() {
    // Setting stop before joining makes a running worker leave at its next check instead of
    // finishing the list.
    worker_.stop = true;
    Join();
}

int FileListRun::ProcessedCount() const {
    int count = 0;
    for (const JobSettings& row : rows_) count += row.processed ? 1 : 0;
    return count;
}

void FileListRun::ResetRows() {
    for (size_t i = 0; i < rows_.size(); ++i) {
        services_.view.SetStatusText(static_cast<int>(i), "-");
        rows_[i].processed = 0;
        services_.view.RowProcessed(static_cast<int>(i), 0, rows_[i].type);
    }
}

bool FileListRun::Start(const FileListRunSetup& setup) {
    // Begin gets false here, so ConvertList runs on a thread; RunHere passes true for the same
    // steps on the calling thread.
    return worker_.Begin(
        services_.busy, [&] { setup_ = setup; }, [this] { ConvertList(); }, false);
}

void FileListRun::RunHere(const FileListRunSetup& setup) {
    worker_.Begin(
        services_.busy, [&] { setup_ = setup; }, [this] { ConvertList(); }, true);
}

void FileListRun::ConvertList() {
    std::string target;
    if (setup_.outputMode == OUTMODE_TARGET) {
        target = setup_.targetFolder;
        // The target folder chain is made once per run, before any row needs it.
        vc::fs::CreateFolderChain(vc::fs::WithFinalSlash(target));
    }
    RowStatus status(services_.view, log_);
    // Both are reset for each run: a stop from the previous run's row must not end this one, and
    // names written by the last run must not count.
    rowStopped_ = false;
    outputs_ = {};
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        if (worker_.stop) break;
        ConvertRow(i, target, status);
        const JobSettings& row = rows_[static_cast<size_t>(i)];
        // The view hears each row's processed flag and type as the run leaves it, including rows
        // skipped by a continued run.
        services_.view.RowProcessed(i, row.processed, row.type);
        // The break comes after the row's result is reported, so a stopped row shows its status
        // before the loop ends.
        if (rowStopped_) break;
    }
    EndRun(worker_.stop, target);
}

void FileListRun::ConvertRow(int i, const std::string& target, RowStatus& status) {
    JobSettings& row = rows_[static_cast<size_t>(i)];
    services_.view.SelectRow(i);
    status.BeginRow();
    // In a continued run, rows already processed keep their earlier status and are not opened
    // again.
    if (setup_.continueRun && row.processed) return;
    // The row is marked before conversion, so a row that fails still counts as processed; only a
    // stop clears the mark again.
    row.processed = 1;
    static_cast<void>(vc::fs::TakeTurnRefusal());  // what an earlier row could not have was told
    log_.AppendLog(kTagTime, log_.FormatTimestamp());
    log_.AppendLog(kTagInput, row.path);

    IConverter& engine = services_.engine;
    JobDocument document(engine, row.path, row.password);
    const HCONVERTER handle = document.Handle();
    // A handle below 1 means the open failed, including a PDF still locked after the password
    // retries.
    if (handle < 1) {
        status.SetRowStatus(i, STATUS_FAILED);
        return;
    }

    // The effective type is written back, so RowProcessed tells the view the type the row was
    // actually converted as.
    row.type = MapEditionType(setup_.edition, row.type);
    ApplyJobSettings(engine, handle, row);
    const int pageCount = engine.GetPageCount(handle);
    const SplitPath parts = SplitPathParts(row.path);

    // A folder per PDF never leads out of the folder it is made in.
    const std::string own = SafeFolderName(parts.name) + "/";
    std::string folder;
    if (setup_.outputMode == OUTMODE_TARGET) {
        folder = setup_.folderPerPdf == 1 ? vc::fs::WithFinalSlash(target) + own : target;
    } else if (setup_.folderPerPdf == 1) {
        folder = parts.folder + own;
    } else {
        folder = parts.folder;  // the engine's default: nothing sent
    }
    // Only a per-PDF folder is created here; the target was made in ConvertList, and the source
    // folder already holds the PDF.
    if (setup_.folderPerPdf == 1) vc::fs::CreateFolderChain(folder);
    if (setup_.outputMode == OUTMODE_TARGET || setup_.folderPerPdf == 1)
        engine.SetOption(handle, CONV_OPT_OUTPUT_FOLDER, folder.c_str(), 0, nullptr);
    // The length is checked only after the folder option is sent; a too-long folder is logged and
    // ends the row with its own status.
    if (vc::fs::CharCount(folder) > kMaxOutputPath) {
        log_.AppendLog(kTagOutput, folder);
        status.SetRowStatus(i, STATUS_PATHTOOLONG);
        return;
    }

    DocumentNaming doc;
    doc.folder = folder;
    doc.sourcePath = row.path;
    doc.pages = BuildPageList(row.selPages, row.pagecustom, pageCount);
    doc.policy = setup_.policy;
    doc.outputs = &outputs_;
    // A selection that yields no pages of this document fails the row before anything is
    // converted.
    if (doc.pages.empty()) {
        status.SetRowStatus(i, STATUS_FAILED);
        return;
    }

    NamingHooks hooks;
    hooks.stopRequested = [this] { return worker_.stop.load(); };
    // The final 100 waits for the outcome: a document with a failed page ends as failed.
    hooks.progress = [&](int done, int total) {
        // 100LL keeps 100 * done from overflowing int; for example, 3 of 8 pages gives 37.
        const int percent = static_cast<int>(100LL * done / total);
        if (percent < STATUS_DONE) status.SetRowStatus(i, percent);
    };
    hooks.ask = services_.ask;
    hooks.longPath = LongPathRule::EndDocument;
    const NamingOutcome outcome = ConvertDocumentPages(engine, handle, row, doc, log_, hooks);
    // A multipage file takes its place only as the document closes.
    const bool closed = CloseDocument(document, doc.outputs);
    static_cast<void>(log_.LogTurnRefusal());
    // A stop takes precedence over a too-long path, which takes precedence over failure, so a
    // stopped row shows as aborted even if some of its pages failed.
    if (outcome.stopped) {
        status.SetRowStatus(i, STATUS_ABORTED);
        row.processed = 0;
        rowStopped_ = true;
    } else if (outcome.pathTooLong) {
        status.SetRowStatus(i, STATUS_PATHTOOLONG);
    } else if (outcome.failed > 0 || !closed) {
        status.SetRowStatus(i, STATUS_FAILED);
    } else {
        status.SetRowStatus(i, STATUS_DONE);
    }
}

void FileListRun::EndRun(bool stopped, const std::string& target) {
    // The log goes first, so that an action that ends the session or the program loses nothing.
    log_.WriteLogFile(setup_.logOn, setup_.logFolder, setup_.defaultLogFolder);
    if (!stopped) {
        // "after" is read only now, so a change made while the run was going still applies.
        const int action = services_.settings.GetInt("after");
        std::string folder = target;
        // Outside target mode, the action gets the first row's source folder, even when the rows
        // come from several folders.
        if (setup_.outputMode != OUTMODE_TARGET && !rows_.empty()) folder = SplitPathParts(rows_.front().path).folder;
        CPathUtil().RunAfterAction(action, folder, services_.system);
    }
    // running is cleared first and active last, so Converting turns false while the worker still
    // selects the first row and reports idle, and WorkerActive stays true until that last step.
    worker_.running = false;
    worker_.stop = false;
    if (!rows_.empty()) services_.view.SelectRow(0);
    services_.busy.ReportBusy(false);
    worker_.active = false;
}

}  // namespace vc
