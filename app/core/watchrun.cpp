#include "watchrun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string_view>

#include "folderturn.h"
#include "fsutil.h"
#include "namepattern.h"
#include "pagerange.h"

namespace vc {
namespace {

std::string AbsoluteFolder(const std::string& text) {
    if (text.empty()) return {};
    return vc::fs::WithFinalSlash(vc::fs::FullPath(text));
}

// A source as the run remembers it: its path and stamp. Where the kernel does not keep the
// store's change times (FUSE, FAT, exFAT, NFS, SMB) it may not keep its inode numbers either:
// sshfs and exFAT and FAT through FUSE number a file anew once no one holds it open. There the
// inode number is left out, and the size and times tell the file.
std::pair<std::string, FileStamp> SourceKey(const WatchSource& source) {
    FileStamp stamp = source.Stamp();
    if (!source.ChangeTimeKept()) stamp.id.ino = 0;
    return {source.Path(), stamp};
}

}  // namespace

int WatchInterval(const std::string& secondsText) { return std::clamp(ParseLeadingInt(secondsText), 0, 999); }

WatchSetup MakeWatchSetup(const std::string& input, const std::string& output, const WatchBoxes& boxes,
                          const std::string& secondsText, int policy, JobSettings job, int edition) {
    WatchSetup setup;
    setup.inputRoot = AbsoluteFolder(input);
    setup.outputRoot = AbsoluteFolder(output);
    setup.boxes = boxes;
    setup.interval = WatchInterval(secondsText);
    setup.policy = policy;
    job.type = MapEditionType(edition, job.type);
    setup.job = std::move(job);
    return setup;
}

std::string WatchStatusLine(const std::string& text) {
    return text.empty() ? std::string() : "当前: " + EscapeControls(text);
}

std::string WatchLeftInPlace(const char* subfolder) { return std::string("留在原处（") + subfolder + " 不可用）"; }

WatchRun::WatchRun(WatchRunServices services) : services_(services) {}

WatchRun::~WatchRun() {
    RequestStop();
    Join();
}

bool WatchRun::Start(const WatchSetup& setup) {
    return worker_.Begin(
        services_.busy, [&] { setup_ = setup; }, [this] { Watch(); }, false);
}

void WatchRun::RunHere(const WatchSetup& setup) {
    worker_.Begin(
        services_.busy, [&] { setup_ = setup; }, [this] { Watch(); }, true);
}

void WatchRun::RequestStop() {
    {
        std::lock_guard<std::mutex> lock(waitMutex_);
        worker_.stop = true;
    }
    waitWake_.notify_all();
}

void WatchRun::Watch() {
    remembered_.clear();
    failed_.clear();
    looks_.clear();
    statusLine_.clear();
    outputs_ = {};
    if (setup_.boxes.intervalMode) {
        for (int passes = 1; !worker_.stop; ++passes) {
            Pass();
            WriteLog();  // each pass's lines reach the file at once
            services_.view.PassDone(passes);
            if (WaitInterval()) break;
        }
    } else {
        Pass();
        WriteLog();  // before the action, which may end the session or the program
        services_.view.PassDone(1);
        SetStatus("");
        if (!worker_.stop)
            CPathUtil().RunAfterAction(services_.settings.GetInt("after"), setup_.outputRoot, services_.system);
    }

    if (worker_.stop) SetStatus("");
    worker_.running = false;
    worker_.stop = false;
    WriteLog();
    services_.busy.ReportBusy(false);
    worker_.active = false;
}

bool WatchRun::WaitFor(std::chrono::steady_clock::time_point until) {
    std::unique_lock<std::mutex> lock(waitMutex_);
    return waitWake_.wait_until(lock, until, [this] { return worker_.stop.load(); });
}

bool WatchRun::WaitInterval() {
    std::unique_lock<std::mutex> lock(waitMutex_);
    for (int second = 0; second < setup_.interval; ++second) {
        if (worker_.stop) return true;
        waitWake_.wait_for(lock, std::chrono::seconds(1), [this] { return worker_.stop.load(); });
    }
    return worker_.stop;
}

void WatchRun::SetStatus(const std::string& text) {
    std::string line = WatchStatusLine(text);
    if (line == statusLine_) return;
    statusLine_ = std::move(line);
    services_.view.SetStatusLine(statusLine_);
}

void WatchRun::WriteLog() {
    if (!log_.Buffer().empty()) log_.WriteLogFile(setup_.logOn, setup_.logFolder, setup_.defaultLogFolder);
}

void WatchRun::Pass() {
    // A watched folder that went away is not made again, nor one reached through a link of
    // another user; the next pass looks again.
    const WatchTree tree(setup_.inputRoot);
    if (!tree.IsOpen()) {
        SetStatus(kWatchInputMissing);
        return;
    }
    WatchScan scan;
    scan.subfolders = setup_.boxes.subdir;
    scan.intervalMode = setup_.boxes.intervalMode;
    // An output folder inside the watched one gets no "_converted" or "_failed" of its own.
    const std::optional<FileId> output = FolderIdOf(setup_.outputRoot);
    if (output && output != FolderIdOf(setup_.inputRoot)) scan.outputFolder = output;
    // The pass is one owner of folders' turns: a folder whose turn it could not have is not
    // waited for again until the next pass.
    vc::fs::TurnOwner turns;
    const vc::fs::TurnScope scope(turns);
    const std::vector<WatchFileEntry> files = tree.Scan(scan);
    if (setup_.boxes.intervalMode) {
        PassAtInterval(tree, files);
    } else {
        SinglePass(tree, files);
    }
}

void WatchRun::PassAtInterval(const WatchTree& tree, const std::vector<WatchFileEntry>& files) {
    // A file first seen by this pass is looked at again once the settling time has passed (one
    // wait for the pass), so that what is there at the start is taken at once; a file still
    // arriving then waits for a later pass.
    const auto scanned = std::chrono::steady_clock::now();
    std::string waiting;
    std::vector<std::pair<WatchFileEntry, FileStamp>> taken = TakeSettled(tree, files, waiting);
    if (!waiting.empty() && !WaitFor(scanned + std::chrono::seconds(kSettleSeconds))) {
        waiting.clear();
        taken = TakeSettled(tree, files, waiting);
    }
    if (taken.empty()) SetStatus(waiting.empty() ? kWatchNothingFound : waiting);  // what the pass waits for
    for (const auto& [entry, stamp] : taken) {
        if (worker_.stop) break;
        if (!FileFailed(tree, entry, stamp)) ConvertFile(tree, entry, stamp);
    }
}

void WatchRun::SinglePass(const WatchTree& tree, const std::vector<WatchFileEntry>& files) {
    // One look at every file as the pass begins, then one wait for them all.
    const auto scanned = std::chrono::steady_clock::now();
    std::vector<std::pair<const WatchFileEntry*, Look>> looks;
    for (const WatchFileEntry& entry : files)
        if (const std::optional<Look> look = LookAt(tree, entry, scanned)) looks.emplace_back(&entry, *look);
    if (looks.empty()) {
        SetStatus(kWatchNothingFound);
        return;
    }
    // One limit for the whole pass, however many files keep changing; the time spent converting
    // does not count.
    auto deadline = scanned + std::chrono::seconds(kSettleSeconds) + setup_.settleLimit;
    for (const auto& [entry, look] : looks) {
        if (worker_.stop) break;
        // Still changing: it stays for a later run, and the files after it are not held up.
        if (!ConvertOnceSettled(tree, *entry, look, deadline)) SayStillChanging(entry->path);
    }
}

bool WatchRun::ConvertOnceSettled(const WatchTree& tree, const WatchFileEntry& entry, Look look,
                                  std::chrono::steady_clock::time_point& deadline) {
    using Clock = std::chrono::steady_clock;
    bool late = false;
    // A file that changed again just as it settled is waited for anew, within the deadline.
    while (const std::optional<FileStamp> settled = WaitUntilSettled(tree, entry, look, deadline, late)) {
        const auto converting = Clock::now();
        const bool converted = ConvertFile(tree, entry, *settled);
        deadline += Clock::now() - converting;
        if (converted) break;
        look = {*settled, look.changeTimeKept, Clock::now()};
    }
    return !late;
}

void WatchRun::SayStillChanging(const std::string& path) {
    log_.AppendLog(kTagTime, log_.FormatTimestamp());
    log_.AppendLog(kTagInput, path);
    log_.AppendLog(kTagStatus, kWatchStillChanging);
    SetStatus(path + " " + kWatchStillChanging);
}

std::optional<WatchRun::Look> WatchRun::LookAt(const WatchTree& tree, const WatchFileEntry& entry,
                                               std::chrono::steady_clock::time_point now) const {
    const std::unique_ptr<WatchSource> source = WatchSource::Open(tree, entry);
    if (!source || Remembered(*source)) return std::nullopt;
    return Look{source->Stamp(), source->ChangeTimeKept(), now};
}

std::vector<std::pair<WatchFileEntry, FileStamp>> WatchRun::TakeSettled(const WatchTree& tree,
                                                                        const std::vector<WatchFileEntry>& files,
                                                                        std::string& waiting) {
    const auto now = std::chrono::steady_clock::now();
    timespec clock{};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    std::vector<std::pair<WatchFileEntry, FileStamp>> taken;
    std::map<std::string, Look> looks;
    for (const WatchFileEntry& entry : files) {
        std::optional<Look> look = LookAt(tree, entry, now);
        if (!look) continue;  // gone since the scan, or left alone
        // Seen so at the last pass (a file left where it is, unchanged, is taken again).
        const auto seen = looks_.find(entry.path);
        if (seen != looks_.end() && seen->second.stamp == look->stamp) look = seen->second;
        looks.emplace(entry.path, *look);
        if (now - look->since >= std::chrono::seconds(kSettleSeconds) &&
            TimesSettled(look->stamp, clock, look->changeTimeKept)) {
            taken.emplace_back(entry, look->stamp);
        } else if (waiting.empty()) {
            waiting = entry.path;
        }
    }
    looks_ = std::move(looks);
    // A failed source that went, or is left alone now, is forgotten.
    std::erase_if(failed_, [this](const auto& failed) { return !looks_.contains(failed.first); });
    return taken;
}

std::optional<FileStamp> WatchRun::WaitUntilSettled(const WatchTree& tree, const WatchFileEntry& entry, Look look,
                                                    std::chrono::steady_clock::time_point deadline, bool& late) {
    using Clock = std::chrono::steady_clock;
    const auto settle = std::chrono::seconds(kSettleSeconds);
    for (;;) {
        if (worker_.stop) return std::nullopt;
        const std::optional<Look> now = LookAt(tree, entry, Clock::now());
        if (!now) return std::nullopt;  // gone: nothing to say
        if (now->stamp != look.stamp) look = *now;
        timespec clock{};
        ::clock_gettime(CLOCK_REALTIME, &clock);
        const auto unchanged = Clock::now() - look.since;
        if (unchanged >= settle && TimesSettled(look.stamp, clock, look.changeTimeKept)) return look.stamp;
        if (Clock::now() >= deadline) {
            late = true;
            return std::nullopt;
        }
        SetStatus(entry.path);  // what the pass waits for
        const auto step = unchanged < settle
                              ? std::min<Clock::duration>(settle - unchanged, std::chrono::milliseconds(250))
                              : std::chrono::milliseconds(250);
        std::unique_lock<std::mutex> lock(waitMutex_);
        waitWake_.wait_until(lock, std::min(Clock::now() + step, deadline), [this] { return worker_.stop.load(); });
    }
}

bool WatchRun::ConvertFile(const WatchTree& tree, const WatchFileEntry& entry, const FileStamp& settled) {
    // Opened before the document: the engine reads this very file, and a file put at its name
    // after this is never mistaken for the one converted. A file that went is passed over
    // without a word; one changed since it settled is still arriving.
    const std::unique_ptr<WatchSource> source = WatchSource::Open(tree, entry);
    if (!source) return true;
    if (source->Stamp() != settled) return false;
    const std::string time = log_.FormatTimestamp();
    SetStatus(entry.path);
    static_cast<void>(vc::fs::TakeTurnRefusal());  // what an earlier file could not have was told
    JobDocument document(services_.engine, source->ReadPath(), setup_.job.password);
    if (document.Handle() < 1 && !source->StillNamed()) return true;  // went as it was opened
    log_.AppendLog(kTagTime, time);
    log_.AppendLog(kTagInput, entry.path);
    WatchFileResult result;
    result.source = entry.path;
    ConvertDocument(document, *source, result);
    SayTurnRefused();
    services_.view.FileDone(result);
    return true;
}

bool WatchRun::SayTurnRefused() {
    const std::string said = log_.LogTurnRefusal();
    if (!said.empty()) SetStatus(said);
    return !said.empty();
}

void WatchRun::ConvertDocument(JobDocument& document, WatchSource& source, WatchFileResult& result) {
    const SplitPath parts = SplitPathParts(source.Path());
    std::string folder = OutputFolderOf(parts);
    const HCONVERTER handle = document.Handle();
    if (handle < 1) {
        log_.LogStatus(STATUS_FAILED);
        SourceFailed(source, result);
        return;
    }
    const int pageCount = SetUpDocument(handle, parts, folder);
    if (OutputPathTooLong(folder)) {
        // Nothing was written: the source stays, and the next pass tries it again.
        log_.AppendLog(kTagOutput, folder);
        log_.LogStatus(STATUS_PATHTOOLONG);
        static_cast<void>(document.Close());  // no page was written
        result.status = STATUS_PATHTOOLONG;
        return;
    }

    DocumentNaming doc;
    doc.folder = folder;
    doc.sourcePath = source.Path();
    doc.pages = BuildPageList(setup_.job.selPages, setup_.job.pagecustom, pageCount);
    doc.policy = setup_.policy;
    doc.outputs = &outputs_;
    if (doc.pages.empty()) {
        log_.LogStatus(STATUS_FAILED);
        static_cast<void>(document.Close());  // no page was written
        SourceFailed(source, result);
        return;
    }

    NamingOutcome outcome;
    result.status = ConvertPages(document, doc, outcome);
    // Pages kept from a folder's turn (another process holds it) are no fault of the source: it
    // is neither filed nor left for good, and a later pass converts it again.
    if (outcome.failed > 0 && SayTurnRefused()) return;
    bool whole = result.status == STATUS_DONE && outcome.converted == static_cast<int>(doc.pages.size());
    // Pages whose folders are not on the disk are not safe yet: the source stays.
    if (whole && setup_.boxes.deleteSource && !FlushOutputFolders(folder)) whole = false;
    result.disposal = Dispose(source, whole, outcome.failed > 0, outcome.stopped, result.movedTo);
}

int WatchRun::SetUpDocument(HCONVERTER handle, const SplitPath& parts, std::string& folder) {
    ApplyJobSettings(services_.engine, handle, setup_.job);
    // A source that is to be deleted goes only once its pages are on the disk.
    if (setup_.boxes.deleteSource) services_.engine.SetOption(handle, CONV_OPT_FLUSH, nullptr, 1, nullptr);
    const int pageCount = services_.engine.GetPageCount(handle);
    if (setup_.boxes.folderPerPdf) {
        folder += SafeFolderName(parts.name) + "/";
        vc::fs::CreateFolderChain(folder);
    }
    services_.engine.SetOption(handle, CONV_OPT_OUTPUT_FOLDER, folder.c_str(), 0, nullptr);
    return pageCount;
}

void WatchRun::SourceFailed(WatchSource& source, WatchFileResult& result) {
    result.status = STATUS_FAILED;
    if (setup_.boxes.intervalMode) result.disposal = FailedLater(source, result.movedTo);
}

bool WatchRun::FlushOutputFolders(const std::string& folder) const {
    // Each page file and its entry are on the disk already (CONV_OPT_FLUSH). The folders the
    // run made for them are entries of the folders above: each folder from the output folder
    // up to the output root's parent is flushed too.
    auto trimmed = [](std::string path) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        return path;
    };
    const std::string root = trimmed(vc::fs::FullPath(setup_.outputRoot));
    const std::string top = root.substr(0, std::max<size_t>(root.rfind('/'), 1));
    std::string at = trimmed(vc::fs::FullPath(folder));
    if (root.empty() || at.compare(0, root.size(), root) != 0) return true;
    bool flushed = true;
    for (;;) {
        flushed = vc::fs::SyncFolder(at) && flushed;
        if (at.size() <= top.size()) break;
        const size_t slash = at.rfind('/');
        at = slash == 0 ? std::string("/") : at.substr(0, slash);
    }
    return flushed;
}

std::string WatchRun::OutputFolderOf(const SplitPath& parts) const {
    std::string folder = setup_.outputRoot;
    if (setup_.boxes.keepSubfolders) {
        // Only the leading input root is replaced: a folder of the same name further down stays.
        if (parts.folder.compare(0, setup_.inputRoot.size(), setup_.inputRoot) == 0)
            folder = setup_.outputRoot + parts.folder.substr(setup_.inputRoot.size());
        vc::fs::CreateFolderChain(folder);
    }
    return folder;
}

int WatchRun::ConvertPages(JobDocument& document, const DocumentNaming& doc, NamingOutcome& outcome) {
    bool lastWritten = false;
    NamingHooks hooks;
    hooks.stopRequested = [this] { return worker_.stop.load(); };
    hooks.progress = [&](int k, int total) { lastWritten = k == total; };
    hooks.pathTooLong = [this] { log_.LogStatus(STATUS_PATHTOOLONG); };
    hooks.ask = services_.ask;
    hooks.longPath = LongPathRule::SkipPage;
    outcome = ConvertDocumentPages(services_.engine, document.Handle(), setup_.job, doc, log_, hooks);
    // A multipage file takes its place only as the document closes.
    if (!CloseDocument(document, doc.outputs)) ++outcome.failed;

    // A page the engine did not write makes the whole file failed, whatever followed it.
    const bool failed = outcome.failed > 0;
    int status = STATUS_DONE;
    if (outcome.stopped) status = STATUS_ABORTED;
    else if (failed) status = STATUS_FAILED;
    else if (outcome.pathTooLong) status = STATUS_PATHTOOLONG;
    if (outcome.stopped) log_.LogStatus(STATUS_ABORTED);
    else if (failed) log_.LogStatus(STATUS_FAILED);
    else if (lastWritten) log_.LogStatus(STATUS_DONE);
    return status;
}

Disposal WatchRun::Dispose(WatchSource& source, bool whole, bool failed, bool stopped, std::string& movedTo) {
    const WatchBoxes& boxes = setup_.boxes;
    if (boxes.deleteSource && whole) {
        // Saved anew, written to or put in place since it was opened: the file there now was
        // never converted. It stays where it is, and the next pass takes it.
        const SourceMove deletion = source.Delete();
        if (deletion.deleted) return Disposal::Deleted;
        if (deletion.changed) return Disposal::Left;
        if (deletion.writing) return LeftWhileWriting(source);
        // Not deletable: in interval mode it is put aside, so that no later pass converts it again.
        return boxes.intervalMode ? MoveAside(source, kConvertedFolder, movedTo) : Disposal::Left;
    }
    if (!boxes.intervalMode) return Disposal::Left;
    if (failed) return FailedLater(source, movedTo);
    if (boxes.deleteSource) {
        // Not converted whole (stopped, or pages whose names were too long): it stays, and
        // this run does not convert it again, unless it changed.
        if (!stopped && source.Unchanged()) Remember(source);
        return Disposal::Left;
    }
    return MoveAside(source, kConvertedFolder, movedTo);
}

Disposal WatchRun::FailedLater(WatchSource& source, std::string& movedTo) {
    if (!source.MayMoveInto(kFailedFolder)) return MoveAside(source, kFailedFolder, movedTo);  // said at once
    const auto [path, stamp] = SourceKey(source);
    failed_[path] = {stamp, std::chrono::steady_clock::now()};
    return Disposal::Left;
}

Disposal WatchRun::LeftWhileWriting(const WatchSource& source) {
    // Converted as it is now: not again while it stays so; what its writer adds is taken anew.
    if (source.Unchanged()) Remember(source);
    return Disposal::Left;
}

bool WatchRun::FileFailed(const WatchTree& tree, const WatchFileEntry& entry, const FileStamp& settled) {
    const auto failed = failed_.find(entry.path);
    if (failed == failed_.end()) return false;
    const Failure attempted = failed->second;
    const std::unique_ptr<WatchSource> source = WatchSource::Open(tree, entry);
    // Changed since its attempt (a copy that went on) or since it settled: converted again. One
    // that went is passed over.
    if (!source || source->Stamp() != settled || SourceKey(*source).second != attempted.stamp) {
        failed_.erase(failed);
        return !source;
    }
    // A copy that only paused is never filed: not while a process holds it open for writing, and
    // where that cannot be known, not before it has stayed unchanged for the settle limit.
    const auto waited = std::chrono::steady_clock::now() - attempted.at;
    if (source->Writing().value_or(waited < setup_.settleLimit)) return true;
    failed_.erase(failed);
    SetStatus(entry.path);
    WatchFileResult result;
    result.source = entry.path;
    result.status = STATUS_FAILED;
    result.disposal = MoveAside(*source, kFailedFolder, result.movedTo, true);
    SayTurnRefused();
    services_.view.FileDone(result);
    return true;
}

Disposal WatchRun::MoveAside(WatchSource& source, const char* subfolder, std::string& movedTo, bool logInput) {
    const SourceMove move = source.MoveInto(subfolder);
    movedTo = move.movedTo;
    if (!movedTo.empty())
        return std::string_view(subfolder) == kFailedFolder ? Disposal::MovedFailed : Disposal::MovedConverted;
    if (move.changed) return Disposal::Left;  // the next pass takes the new version
    if (move.writing) return LeftWhileWriting(source);
    Remember(source);
    if (!move.refused) return Disposal::Stuck;
    if (logInput) {
        log_.AppendLog(kTagTime, log_.FormatTimestamp());
        log_.AppendLog(kTagInput, source.Path());
    }
    log_.AppendLog(kTagStatus, WatchLeftInPlace(subfolder));
    SetStatus(source.Path() + " " + WatchLeftInPlace(subfolder));
    return Disposal::Refused;
}

void WatchRun::Remember(const WatchSource& source) { remembered_.insert(SourceKey(source)); }

bool WatchRun::Remembered(const WatchSource& source) const { return remembered_.count(SourceKey(source)) > 0; }

}  // namespace vc
