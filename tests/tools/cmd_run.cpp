// The file-list run from the shell: vctool run-list.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engineconverter.h"
#include "filelistrows.h"
#include "filelistrun.h"
#include "fsutil.h"
#include "vctool.h"

namespace {

// Serves as both the row view and the busy report; it keeps only status texts, and selection and
// busy changes are ignored.
struct PrintedRows : vc::IFileListRowView, vc::IBusyReport {
    std::map<int, std::string> status;
    void SelectRow(int) override {}
    // A later text for a row replaces the earlier one, so the map ends with each row's final
    // status.
    void SetStatusText(int row, const std::string& text) override { status[row] = text; }
    void ReportBusy(bool) override {}
};

// After-run actions are printed, never performed.
struct PrintedActions : vc::ISystemActions {
    void ShutdownSystem() override { std::printf("after: shutdown\n"); }
    void StandbySystem() override { std::printf("after: standby\n"); }
    void RestartSystem() override { std::printf("after: restart\n"); }
    void LogOffUser() override { std::printf("after: log off\n"); }
    void ExitProgram() override { std::printf("after: exit\n"); }
    void OpenFolder(const std::string& folder) override { std::printf("after: open %s\n", folder.c_str()); }
};

// The real engine, asking the run to stop once a number of page calls have been made.
struct StoppingConverter : vc::IConverter {
    // Every call is passed on to this engine; only the two page calls are counted.
    vc::EngineConverter real;
    vc::FileListRun* run = nullptr;
    // Starting at -1, and with pages counting up from 1, the default and any value below 1 never
    // match, so no stop is asked for.
    int stopAfter = -1;
    int pages = 0;
    void Counted() {
        // Asks for the stop once, at the exact call whose count equals stopAfter, and only once
        // run is set.
        if (++pages == stopAfter && run) run->RequestStop();
    }
    int Open(const char* path, const char* owner, const char* user) override { return real.Open(path, owner, user); }
    int SetOption(HCONVERTER h, int code, const char* text, intptr_t value, void* data) override {
        return real.SetOption(h, code, text, value, data);
    }
    int GetPageCount(HCONVERTER h) override { return real.GetPageCount(h); }
    int SetRgbShift(HCONVERTER h, int r, int g, int b) override { return real.SetRgbShift(h, r, g, b); }
    int Close(HCONVERTER h) override { return real.Close(h); }
    int ConvertPage(HCONVERTER h, int page) override {
        int result = real.ConvertPage(h, page);
        Counted();
        return result;
    }
    int ConvertPageAs(HCONVERTER h, int page, const char* name) override {
        int result = real.ConvertPageAs(h, page, name);
        Counted();
        return result;
    }
};

// vctool run-list --settings FILE [--target DIR] [--per-pdf] [--stop-after N] PDF...
int RunList(const vctool::Args& args) {
    std::string settingsPath, target;
    bool perPdf = false;
    int stopAfter = -1;
    std::vector<std::string> files;
    // Any argument that is not one of the four options is taken as a PDF, unknown dashed ones
    // included.
    for (size_t i = 0; i < args.size(); ++i) {
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) vctool::UsageError(args[i] + " needs a value");
            return args[++i];
        };
        if (args[i] == "--settings") settingsPath = value();
        else if (args[i] == "--target") target = value();
        else if (args[i] == "--per-pdf") perPdf = true;
        else if (args[i] == "--stop-after") stopAfter = vctool::ToInt(value());
        else files.push_back(args[i]);
    }
    if (settingsPath.empty() || files.empty()) vctool::UsageError("expected --settings FILE and PDF files");

    vc::Settings settings(settingsPath);
    StoppingConverter engine;
    engine.stopAfter = stopAfter;
    // Every row starts from the file-list defaults for this build's edition.
    const vc::JobSettings defaults = vc::LoadJobDefaults(settings, vc::kBuildEdition, vc::JobLoader::FileList);
    std::vector<vc::JobSettings> rows;
    int exitCode = 0;
    for (const std::string& file : files) {
        // A file that MakeRow rejects is reported and makes the exit code 1, but the remaining
        // rows are still run.
        if (std::optional<vc::JobSettings> row = vc::MakeRow(engine, vc::fs::FullPath(file), defaults)) {
            rows.push_back(*row);
        } else {
            std::fprintf(stderr, "vctool run-list: not added: %s\n", file.c_str());
            exitCode = 1;
        }
    }

    PrintedRows view;
    PrintedActions actions;
    // view is passed twice because PrintedRows fills both the row-view and busy-report roles; no
    // callback for the last role is given.
    vc::FileListRun run(rows, {engine, view, view, actions, settings, nullptr});
    // Set after the run exists, so that later page calls can ask it to stop.
    engine.run = &run;
    vc::FileListRunSetup setup;
    setup.outputMode = target.empty() ? vc::OUTMODE_SOURCE : vc::OUTMODE_TARGET;
    // An empty setup.targetFolder means output goes beside each source; otherwise the folder is
    // made absolute and given a trailing '/'.
    setup.targetFolder = target.empty() ? "" : vc::fs::FullPath(target) + "/";
    setup.folderPerPdf = perPdf ? 1 : 0;
    setup.policy = settings.GetInt("exists");
    setup.logOn = settings.GetInt("log") == 1;
    setup.logFolder = settings.GetText("logpath");
    const std::string full = vc::fs::FullPath(settingsPath);
    // The settings file's folder with its trailing '/': "/home/u/Settings.ini" gives "/home/u/".
    setup.defaultLogFolder = full.substr(0, full.rfind('/') + 1);
    run.RunHere(setup);

    for (size_t i = 0; i < rows.size(); ++i) {
        // Row indexes match the order of rows, so a row that never received a status prints "-".
        const std::string status = view.status.count(static_cast<int>(i)) ? view.status[static_cast<int>(i)] : "-";
        std::printf("%s\t%s\n", status.c_str(), rows[i].path.c_str());
        // Only the status text "完成" counts as success; any other text, "-" included, makes the
        // exit code 1.
        if (status != "完成") exitCode = 1;
    }
    return exitCode;
}

const vctool::Command runList("run-list", "--settings FILE [--target DIR] [--per-pdf] [--stop-after N] PDF...",
                              RunList);

}  // namespace
