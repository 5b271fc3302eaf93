// vctool watch: the watched-folder run from the shell, with the watched-folder page's job.
//
//   vctool watch --settings Settings.ini --in DIR --out DIR [--subdir] [--keepsub] [--doto]
//                [--delete] [--interval N --passes K]
//
// Without --interval one pass is made; with it, K passes N seconds apart. Prints the status
// line of a pass that found nothing or could not use the input folder, and each file's
// final status and what became of it ("完成 /in/a.pdf -> /in/_converted/a.pdf"; at an interval
// a failed source twice, as it stays and as a later pass files it), followed for a source whose
// subfolder may not take it, or whose step could not have a folder's turn, by the status line
// that says so, and the after-run action asked for ("after: 6 /out/"); exits 0 when no file
// ended other than "完成".
#include <cstdio>
#include <string>

#include "engineconverter.h"
#include "settings.h"
#include "vctool.h"
#include "watchrun.h"

namespace {

const char* DisposalText(vc::Disposal disposal) {
    switch (disposal) {
        case vc::Disposal::Deleted: return "deleted";
        case vc::Disposal::MovedConverted:
        case vc::Disposal::MovedFailed: return "moved";
        case vc::Disposal::Stuck: return "stuck";
        case vc::Disposal::Refused: return "refused";
        default: return "left";
    }
}

class PrintingView : public vc::IWatchView, public vc::IBusyReport, public vc::ISystemActions {
public:
    explicit PrintingView(int passes) : passes_(passes) {}  // 0: one pass
    vc::WatchRun* run = nullptr;
    bool anyNotDone = false;

    void SetStatusLine(const std::string& line) override { lastLine_ = line; }
    void FileDone(const vc::WatchFileResult& r) override {
        if (r.status != vc::STATUS_DONE) anyNotDone = true;
        std::printf("%s %s -> %s\n", vc::StatusWord(r.status), r.source.c_str(),
                    r.movedTo.empty() ? DisposalText(r.disposal) : r.movedTo.c_str());
        // Why it stays, as the status line says it; a folder whose turn it could not have.
        if (r.disposal == vc::Disposal::Refused ||
            lastLine_.starts_with(vc::WatchStatusLine(vc::FolderTurnRefused(""))))
            std::printf("%s\n", lastLine_.c_str());
        std::fflush(stdout);
    }
    void PassDone(int passes) override {
        if (lastLine_ == vc::WatchStatusLine(vc::kWatchNothingFound) ||
            lastLine_ == vc::WatchStatusLine(vc::kWatchInputMissing))
            std::printf("%s\n", lastLine_.c_str());
        std::fflush(stdout);
        if (passes_ > 0 && passes >= passes_ && run) run->RequestStop();
    }
    void ReportBusy(bool) override {}

    // The after-run action is reported, never performed.
    void ShutdownSystem() override { After(vc::AFTER_SHUTDOWN, ""); }
    void StandbySystem() override { After(vc::AFTER_STANDBY, ""); }
    void RestartSystem() override { After(vc::AFTER_RESTART, ""); }
    void LogOffUser() override { After(vc::AFTER_LOGOFF, ""); }
    void ExitProgram() override { After(vc::AFTER_EXIT, ""); }
    void OpenFolder(const std::string& folder) override { After(vc::AFTER_OPENFOLDER, folder); }

private:
    void After(int action, const std::string& folder) { std::printf("after: %d %s\n", action, folder.c_str()); }
    int passes_;
    std::string lastLine_;
};

int Run(const vctool::Args& args) {
    std::string settingsPath, input, output, seconds;
    vc::WatchBoxes boxes;
    int passes = 1;
    auto value = [&](size_t& i) -> const std::string& {
        if (i + 1 >= args.size()) vctool::UsageError(args[i] + " needs a value");
        return args[++i];
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--settings") settingsPath = value(i);
        else if (a == "--in") input = value(i);
        else if (a == "--out") output = value(i);
        else if (a == "--subdir") boxes.subdir = true;
        else if (a == "--keepsub") boxes.keepSubfolders = true;
        else if (a == "--doto") boxes.folderPerPdf = true;
        else if (a == "--delete") boxes.deleteSource = true;
        else if (a == "--interval") {
            boxes.intervalMode = true;
            seconds = value(i);
        } else if (a == "--passes") {
            passes = vctool::ToInt(value(i));
        } else vctool::UsageError("unknown argument " + a);
    }
    if (settingsPath.empty() || input.empty() || output.empty())
        vctool::UsageError("--settings, --in and --out are needed");
    if (passes < 1) vctool::UsageError("--passes needs 1 or more");

    const vc::Settings settings(settingsPath);
    vc::JobSettings job = vc::LoadJobDefaults(settings, vc::kBuildEdition, vc::JobLoader::WatchFolder);
    vc::WatchSetup setup =
        vc::MakeWatchSetup(input, output, boxes, seconds, settings.GetInt("exists"), job, vc::kBuildEdition);
    setup.logOn = settings.GetInt("log") == 1;
    setup.logFolder = settings.GetText("logpath");
    setup.defaultLogFolder = settings.Path().substr(0, settings.Path().rfind('/') + 1);

    vc::EngineConverter engine;
    PrintingView view(boxes.intervalMode ? passes : 0);
    vc::WatchRun run({engine, view, view, view, settings});
    view.run = &run;
    run.RunHere(setup);
    return view.anyNotDone ? 1 : 0;
}

const vctool::Command cmd("watch",
                          "--settings FILE --in DIR --out DIR [--subdir] [--keepsub] [--doto] [--delete] "
                          "[--interval N --passes K]",
                          Run);

}  // namespace
