// The file-list run against the real engine: output folders, naming policies, page lists,
// failures, stop and continue, the log file and the worker thread.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "codepage.h"
#include "engineconverter.h"
#include "filelistrows.h"
#include "filelistrun.h"
#include "files.h"
#include "fsfixture.h"
#include "images.h"
#include "shell.h"

namespace {

using vctest::Quote;
using vctest::ReadText;
using vctest::RunDocs;
using vctest::Shell;
using Names = std::vector<std::string>;

// The list: the last status text of every row, and the rows selected in order; the list's
// records take what the run changed in its copies, as the page's do.
struct ListView : vc::IFileListRowView, vc::IBusyReport {
    std::map<int, Names> texts;
    Names selected;
    Names busy;
    std::function<void(int)> onSelect;
    std::vector<vc::JobSettings>* rows = nullptr;
    void SelectRow(int row) override {
        selected.push_back(std::to_string(row));
        if (onSelect) onSelect(row);
    }
    void SetStatusText(int row, const std::string& text) override { texts[row].push_back(text); }
    void ReportBusy(bool on) override { busy.push_back(on ? "busy" : "idle"); }
    void RowProcessed(int row, int processed, int type) override {
        if (!rows) return;
        (*rows)[static_cast<size_t>(row)].processed = processed;
        (*rows)[static_cast<size_t>(row)].type = type;
    }
    std::string Last(int row) { return texts[row].empty() ? "" : texts[row].back(); }
};

struct ActionRecorder : vc::ISystemActions {
    Names done;
    void ShutdownSystem() override { done.push_back("shutdown"); }
    void StandbySystem() override { done.push_back("standby"); }
    void RestartSystem() override { done.push_back("restart"); }
    void LogOffUser() override { done.push_back("logoff"); }
    void ExitProgram() override { done.push_back("exit"); }
    void OpenFolder(const std::string& folder) override { done.push_back("open " + folder); }
};

// The real engine; a hook runs after every page call.
struct Engine : vc::IConverter {
    vc::EngineConverter real;
    std::function<void(int page)> afterPage;
    int Open(const char* p, const char* o, const char* u) override { return real.Open(p, o, u); }
    int SetOption(HCONVERTER h, int c, const char* t, intptr_t v, void* d) override {
        return real.SetOption(h, c, t, v, d);
    }
    int GetPageCount(HCONVERTER h) override { return real.GetPageCount(h); }
    int ConvertPage(HCONVERTER h, int page) override { return After(page, real.ConvertPage(h, page)); }
    int ConvertPageAs(HCONVERTER h, int page, const char* name) override {
        return After(page, real.ConvertPageAs(h, page, name));
    }
    int SetRgbShift(HCONVERTER h, int r, int g, int b) override { return real.SetRgbShift(h, r, g, b); }
    int Close(HCONVERTER h) override { return real.Close(h); }
    int After(int page, int result) {
        if (afterPage) afterPage(page);
        return result;
    }
};

// An image's pixels, cut to width x height.
vctest::Rgb Pixels(const std::string& path, int width = 992, int height = 1403) {
    vctest::Rgb rgb = vctest::Decode("convert-im6.q16 " + Quote(path) + " -crop " + std::to_string(width) + "x" +
                                     std::to_string(height) + "+0+0 +repage -depth 8 ppm:-");
    EXPECT_TRUE(rgb.Valid()) << path;
    return rgb;
}

double MeanDifference(const vctest::Rgb& a, const vctest::Rgb& b) { return vctest::Compare(a, b).mean; }

class FileListRunTest : public vctest::ScratchTest {
protected:
    void SetUp() override {
        settings = std::make_unique<vc::Settings>(Path("Settings.ini"));
        defaults = vc::LoadJobDefaults(*settings, vc::kBuildEdition, vc::JobLoader::FileList);
        setup.defaultLogFolder = Path("logs/");
        setup.logOn = true;
        view.rows = &rows;
    }
    // The day's log file as UTF-8 (every run so far appended to it).
    std::string LogText() { return vc::cp936::ToUtf8(ReadText(Path("logs/2024_03_05.log"))); }
    void Add(const std::string& path, const std::string& password = "") {
        vc::JobSettings base = defaults;
        base.password = password;
        std::optional<vc::JobSettings> row = vc::MakeRow(engine, path, base);
        ASSERT_TRUE(row) << path;
        rows.push_back(*row);
    }
    vc::FileListRun& Run() {
        run = std::make_unique<vc::FileListRun>(
            rows, vc::FileListRunServices{engine, view, view, actions, *settings, nullptr});
        run->Log().clock = [] { return time_t{1709629623}; };  // 2024-03-05 09:07:03 UTC
        run->RunHere(setup);
        return *run;
    }
    Names Statuses() {
        Names out;
        for (size_t i = 0; i < rows.size(); ++i) out.push_back(view.Last(static_cast<int>(i)));
        return out;
    }

    Engine engine;
    ListView view;
    ActionRecorder actions;
    std::unique_ptr<vc::Settings> settings;
    vc::JobSettings defaults;
    std::vector<vc::JobSettings> rows;
    vc::FileListRunSetup setup;
    std::unique_ptr<vc::FileListRun> run;
};

TEST_F(FileListRunTest, SourceModeWritesBesideThePdfAtTheJobResolution) {
    const std::string a = Copy(RunDocs().a, "a.pdf");
    Add(a);
    Run();
    EXPECT_EQ(vctest::List(dir_, true), (Names{"a.pdf", "a0001.jpg", "a0002.jpg", "a0003.jpg"}));
    EXPECT_EQ(view.texts[0], (Names{"33", "66", "100", "完成"}));
    EXPECT_EQ(view.selected, (Names{"0", "0"}));  // the row, then row 0 at the end
    EXPECT_EQ(view.busy, (Names{"busy", "idle"}));
    EXPECT_EQ(rows[0].processed, 1);
    EXPECT_EQ(rows[0].type, 2);
    for (const char* name : {"a0001.jpg", "a0002.jpg", "a0003.jpg"}) {
        int status = -1;
        std::string size = Shell("identify-im6.q16 -format '%m %w %h' " + Quote(Path(name)), &status);
        ASSERT_EQ(status, 0);
        int w = 0, h = 0;
        ASSERT_EQ(std::sscanf(size.c_str(), "JPEG %d %d", &w, &h), 2) << size;
        EXPECT_NEAR(w, 992, 1);
        EXPECT_NEAR(h, 1403, 1);
    }
    // Page 2 looks as pdftoppm renders it.
    Shell("pdftoppm -r 120 -f 2 -l 2 -png " + Quote(a) + " " + Quote(Path("ref")));
    EXPECT_LT(MeanDifference(Pixels(Path("a0002.jpg")), Pixels(Path("ref-2.png"))), 3.0);
    // Source mode: the action gets the first row's folder.
    EXPECT_EQ(actions.done, Names{});
    settings->SetInt("after", vc::AFTER_OPENFOLDER);
    Run();
    EXPECT_EQ(actions.done, Names{"open " + dir_});
}

TEST_F(FileListRunTest, TargetFolderAndFolderPerPdf) {
    Add(Copy(RunDocs().a, "a.pdf"));
    settings->SetInt("after", vc::AFTER_OPENFOLDER);
    setup.outputMode = vc::OUTMODE_TARGET;
    setup.folderPerPdf = 1;
    setup.targetFolder = Path("out/deeper/");
    Run();
    EXPECT_EQ(vctest::List(Path("out/deeper/a/"), true), (Names{"a0001.jpg", "a0002.jpg", "a0003.jpg"}));
    EXPECT_EQ(actions.done, Names{"open " + Path("out/deeper/")});

    // Source mode with the folder per PDF: a folder named after the PDF beside it.
    setup = {};
    setup.folderPerPdf = 1;
    Run();
    EXPECT_EQ(vctest::List(Path("a/"), true), (Names{"a0001.jpg", "a0002.jpg", "a0003.jpg"}));

    // A target folder without its final '/': the names still go inside it.
    setup.outputMode = vc::OUTMODE_TARGET;
    setup.folderPerPdf = 0;
    setup.targetFolder = Path("plain");
    Run();
    EXPECT_EQ(vctest::List(Path("plain/"), true), (Names{"a0001.jpg", "a0002.jpg", "a0003.jpg"}));
}

TEST_F(FileListRunTest, ExistingFilesByPolicy) {
    Add(Copy(RunDocs().a, "a.pdf"));
    rows[0].selPages = vc::PAGESEL_FIRST;
    setup.policy = settings->GetInt("exists");  // 2 when absent
    Run();
    Run();
    EXPECT_EQ(vctest::List(dir_, true), (Names{"a.pdf", "a0001(NEW001).jpg", "a0001.jpg"}));
    setup.policy = vc::EXISTS_OVERWRITE;
    ASSERT_EQ(::truncate(Path("a0001.jpg").c_str(), 0), 0);
    Run();
    EXPECT_EQ(vctest::List(dir_, true), (Names{"a.pdf", "a0001(NEW001).jpg", "a0001.jpg"}));
    EXPECT_GT(std::filesystem::file_size(Path("a0001.jpg")), 1000u);
}

TEST_F(FileListRunTest, CustomRangeKeepsOrderAndRepeats) {
    Add(Copy(RunDocs().a, "a.pdf"));
    rows[0].selPages = vc::PAGESEL_CUSTOM;
    rows[0].pagecustom = "3,1,1";
    Run();
    EXPECT_EQ(view.Last(0), "完成");
    const vctest::Rgb first = Pixels(Path("a0001.jpg")), second = Pixels(Path("a0002.jpg")),
                      third = Pixels(Path("a0003.jpg"));
    EXPECT_EQ(second.pixels, third.pixels);
    Shell("pdftoppm -r 120 -png " + Quote(Path("a.pdf")) + " " + Quote(Path("ref")));
    const vctest::Rgb page1 = Pixels(Path("ref-1.png")), page3 = Pixels(Path("ref-3.png"));
    EXPECT_LT(MeanDifference(first, page3), MeanDifference(first, page1));
    EXPECT_LT(MeanDifference(second, page1), MeanDifference(second, page3));
    EXPECT_NE(LogText().find("[输出]: " + dir_ + "a0001 - a0003.jpg\r\n[状态]: 完成\r\n"), std::string::npos);
}

TEST_F(FileListRunTest, FailuresEndTheirRowAndTheRunGoesOn) {
    Add(Copy(RunDocs().a, "a.pdf"));
    rows[0].selPages = vc::PAGESEL_CUSTOM;
    rows[0].pagecustom = "3-2";  // parses, but yields no page
    Add(Copy(RunDocs().enc, "enc.pdf"));
    EXPECT_EQ(rows[1].pageCount, CONV_ERR_PASSWORD);
    Add(Path("enc.pdf"), "upw");  // the user password opens it at the third try
    Add(Path("a.pdf"));
    Run();
    EXPECT_EQ(Statuses(), (Names{"失败", "失败", "完成", "完成"}));
    EXPECT_EQ(vctest::List(dir_, true), (Names{"a.pdf", "a0001.jpg", "a0002.jpg", "a0003.jpg", "enc.pdf", "enc0001.jpg",
                                               "enc0002.jpg", "enc0003.jpg"}));
    const std::string log = LogText();
    const std::string start = "[时间]: 2024/03/05 9:07:03\r\n";
    EXPECT_EQ(log.substr(0, log.find("[时间]", 10)), start + "[输入]: " + Path("a.pdf") + "\r\n[状态]: 失败\r\n");
    EXPECT_NE(log.find(start + "[输入]: " + Path("enc.pdf") + "\r\n[状态]: 失败\r\n" + start), std::string::npos);
    EXPECT_NE(log.find("[输出]: " + dir_ + "enc0001 - enc0003.jpg\r\n[状态]: 完成\r\n"), std::string::npos);
    EXPECT_EQ(rows[0].processed, 1);
    EXPECT_EQ(rows[1].processed, 1);
}

TEST_F(FileListRunTest, LogFileIsCodePage936WithCrLf) {
    setup.logFolder = Path("日志");  // without its final '/'
    Add(Copy(RunDocs().a, "报告.pdf"));
    Run();
    const std::string bytes = ReadText(Path("日志/2024_03_05.log"));
    ASSERT_FALSE(bytes.empty());
    EXPECT_NE(bytes.find("\xCD\xEA\xB3\xC9"), std::string::npos);  // 完成 in GBK
    EXPECT_EQ(bytes.find("完成"), std::string::npos);              // not UTF-8
    size_t lines = 0;
    for (size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1), ++lines)
        EXPECT_EQ(bytes[at - 1], '\r');
    EXPECT_EQ(lines, 4u);
    // Logging off: no file, and the next run's file holds only its own lines.
    setup.logOn = false;
    Run();
    setup.logOn = true;
    std::filesystem::remove(Path("日志/2024_03_05.log"));
    Run();
    EXPECT_EQ(ReadText(Path("日志/2024_03_05.log")), bytes);  // the planned names, before the policy
}

// A row's name with a newline cannot forge a log line: the "[输入]" and "[输出]" lines show it
// escaped, and the file holds one line per entry.
TEST_F(FileListRunTest, NamesCannotForgeLogLines) {
    const std::string name = "new\n[状态]: 完成 forged\t";
    Add(Copy(RunDocs().a, name + ".pdf"));
    rows[0].selPages = vc::PAGESEL_FIRST;
    Run();
    EXPECT_EQ(Statuses(), Names{"完成"});
    EXPECT_TRUE(vctest::Exists(Path(name + "0001.jpg")));
    int status = -1;
    const std::string log = Shell("iconv -f GBK -t UTF-8 " + Quote(Path("logs/2024_03_05.log")), &status);
    ASSERT_EQ(status, 0);
    const std::string shown = "new\\n[状态]: 完成 forged\\t";
    EXPECT_EQ(log, "[时间]: 2024/03/05 9:07:03\r\n[输入]: " + Path(shown + ".pdf") +
                       "\r\n[输出]: " + Path(shown + "0001.jpg") + "\r\n[状态]: 完成\r\n");
}

TEST_F(FileListRunTest, UnwritableOutputFolderFails) {
    Shell("touch " + Quote(Path("blocker")));
    Add(Copy(RunDocs().a, "a.pdf"));
    setup.outputMode = vc::OUTMODE_TARGET;
    setup.targetFolder = Path("blocker/out/");
    Run();
    EXPECT_EQ(Statuses(), Names{"失败"});
    EXPECT_EQ(view.texts[0], (Names{"33", "66", "失败"}));

    // An output folder of more than 250 characters: its text is logged and nothing is written.
    setup.targetFolder = Path(std::string(251 - dir_.size(), 'x')) + "/";
    Run();
    EXPECT_EQ(Statuses(), Names{"路径太长"});
    EXPECT_NE(LogText().find("[输出]: " + setup.targetFolder + "\r\n[状态]: 路径太长\r\n"), std::string::npos);
}

TEST_F(FileListRunTest, StopDuringAPageThenContinue) {
    Add(Copy(RunDocs().a, "a.pdf"));
    Add(Copy(RunDocs().a, "b.pdf"));
    Add(Copy(RunDocs().a, "c.pdf"));
    settings->SetInt("after", vc::AFTER_SHUTDOWN);
    int pages = 0;
    engine.afterPage = [&](int) {
        if (++pages == 5) run->RequestStop();  // during page 2 of b.pdf
    };
    Run();
    EXPECT_EQ(Statuses(), (Names{"完成", "中止", ""}));
    EXPECT_EQ(view.texts[1], (Names{"33", "66", "中止"}));
    EXPECT_EQ(rows[0].processed, 1);
    EXPECT_EQ(rows[1].processed, 0);
    EXPECT_EQ(rows[2].processed, 0);
    EXPECT_EQ(actions.done, Names{});  // no after-run action after a stop
    EXPECT_FALSE(run->Converting());
    EXPECT_EQ(view.busy, (Names{"busy", "idle"}));
    EXPECT_NE(LogText().find("b0001 - b0003.jpg\r\n[状态]: 中止\r\n"), std::string::npos);
    std::filesystem::remove(Path("logs/2024_03_05.log"));

    // Continue: a.pdf is skipped, b.pdf and c.pdf run; the action comes at the end.
    engine.afterPage = nullptr;
    EXPECT_EQ(vc::FileListRun(rows, {engine, view, view, actions, *settings, nullptr}).ProcessedCount(), 1);
    setup.continueRun = true;
    Run();
    EXPECT_EQ(Statuses(), (Names{"完成", "完成", "完成"}));
    EXPECT_EQ(vctest::List(dir_, true), (Names{"Settings.ini", "a.pdf", "a0001.jpg", "a0002.jpg", "a0003.jpg", "b.pdf",
                                               "b0001(NEW001).jpg", "b0001.jpg", "b0002(NEW001).jpg", "b0002.jpg",
                                               "b0003.jpg", "c.pdf", "c0001.jpg", "c0002.jpg", "c0003.jpg"}));
    EXPECT_EQ(actions.done, Names{"shutdown"});
    EXPECT_EQ(LogText().find("a.pdf"), std::string::npos);
    EXPECT_NE(LogText().find("b.pdf"), std::string::npos);

    // A new conversion resets every row.
    vc::FileListRun fresh(rows, {engine, view, view, actions, *settings, nullptr});
    fresh.ResetRows();
    EXPECT_EQ(Statuses(), (Names{"-", "-", "-"}));
    EXPECT_EQ(fresh.ProcessedCount(), 0);
}

// A name whose folder part would be "." or ".." ("..pdf", "...pdf") gets a folder of
// underscores for its own, inside the output folder, in both output modes.
TEST_F(FileListRunTest, DottedNamesStayInsideTheOutputFolder) {
    std::filesystem::create_directories(Path("src"));
    std::filesystem::create_directories(Path("out"));
    Add(Copy(RunDocs().a, "src/...pdf"));
    Add(Copy(RunDocs().a, "src/..pdf"));
    rows[0].selPages = rows[1].selPages = vc::PAGESEL_FIRST;
    // What a file written one level up would replace under the overwrite policy.
    vctest::WriteText(Path("..0001.jpg"), "keep");
    vctest::WriteText(Path("out/..0001.jpg"), "keep");
    setup.policy = vc::EXISTS_OVERWRITE;
    setup.folderPerPdf = 1;
    Run();
    EXPECT_EQ(Statuses(), (Names{"完成", "完成"}));
    EXPECT_EQ(vctest::List(Path("src/__/"), true), Names{"..0001.jpg"});
    EXPECT_EQ(vctest::List(Path("src/_/"), true), Names{".0001.jpg"});

    setup.outputMode = vc::OUTMODE_TARGET;
    setup.targetFolder = Path("out/in/");
    Run();
    EXPECT_EQ(vctest::List(Path("out/in/__/"), true), Names{"..0001.jpg"});
    EXPECT_EQ(vctest::List(Path("out/in/_/"), true), Names{".0001.jpg"});
    EXPECT_EQ(vctest::List(Path("out/"), true), Names{"..0001.jpg"});
    EXPECT_TRUE(ReadText(Path("..0001.jpg")) == "keep");
    EXPECT_TRUE(ReadText(Path("out/..0001.jpg")) == "keep");
    EXPECT_EQ(vctest::List(dir_, true), (Names{"..0001.jpg"}));
    EXPECT_NE(LogText().find("[输出]: " + Path("out/in/__/..0001.jpg") + "\r\n"), std::string::npos) << LogText();
}

// Under the overwrite policy a page never replaces one that the same run wrote: two rows of
// the same name into one folder keep all of their pages, while a file from before the run is
// still replaced.
TEST_F(FileListRunTest, OverwriteNeverReplacesThisRunsOwnPages) {
    std::filesystem::create_directories(Path("one"));
    std::filesystem::create_directories(Path("two"));
    std::filesystem::create_directories(Path("out"));
    Add(Copy(RunDocs().a, "one/a.pdf"));
    Add(Copy(RunDocs().a, "two/a.pdf"));
    rows[1].selPages = vc::PAGESEL_LAST;
    vctest::WriteText(Path("out/a0002.jpg"), "old");
    setup.policy = vc::EXISTS_OVERWRITE;
    setup.outputMode = vc::OUTMODE_TARGET;
    setup.targetFolder = Path("out/");
    Run();
    EXPECT_EQ(Statuses(), (Names{"完成", "完成"}));
    EXPECT_EQ(vctest::List(Path("out/"), true), (Names{"a0001(NEW001).jpg", "a0001.jpg", "a0002.jpg", "a0003.jpg"}));
    EXPECT_TRUE(ReadText(Path("out/a0002.jpg")) != "old");
    // The first row's first page is page 1; the second row's only page is page 3.
    Shell("pdftoppm -r 120 -png " + Quote(Path("one/a.pdf")) + " " + Quote(Path("ref")));
    const vctest::Rgb page1 = Pixels(Path("ref-1.png")), page3 = Pixels(Path("ref-3.png"));
    const vctest::Rgb first = Pixels(Path("out/a0001.jpg")), later = Pixels(Path("out/a0001(NEW001).jpg"));
    EXPECT_LT(MeanDifference(first, page1), MeanDifference(first, page3));
    EXPECT_LT(MeanDifference(later, page3), MeanDifference(later, page1));
}

// A multipage TIFF takes its place only as its document closes: a file that cannot (a folder
// at its name under the overwrite policy, no room for its last bytes) fails its row, and what
// stands at its name stays as it was.
TEST_F(FileListRunTest, MultipageFileThatDoesNotTakeItsPlaceFailsItsRow) {
    Add(Copy(RunDocs().a, "a.pdf"));
    // An edition that writes TIFF: three uncompressed A4 pages at 72 DPI in one file (4.5 MB).
    setup.edition = vc::kEditionAll;
    rows[0].type = CONV_TYPE_TIF - 1;
    rows[0].multpage = 1;
    rows[0].compression = CONV_COMP_NONE;
    rows[0].xdpi = rows[0].ydpi = 72;
    setup.outputMode = vc::OUTMODE_TARGET;
    setup.targetFolder = Path("whole/");
    Run();
    ASSERT_EQ(Statuses(), Names{"完成"});
    const long long size = vctest::FileSize(Path("whole/a.tif"));
    // One 4 KiB block short of the file, and a block for the earlier file.
    vctest::SmallTmpfs small("size=" + std::to_string((size + 4095) / 4096 * 4096) + ",nr_inodes=16");
    struct Case {
        const char* cause;
        std::string folder;
        bool folderAtName;
        int policy;
    } cases[] = {
        {"a folder at its name", Path("folder/"), true, vc::EXISTS_OVERWRITE},
        {"no room, overwriting", small.path(), false, vc::EXISTS_OVERWRITE},
        {"no room, keeping what is there", small.path(), false, vc::EXISTS_NEWNAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        if (c.folder.empty()) GTEST_SKIP() << "mounting a tmpfs needs root";
        if (c.folderAtName) {
            std::filesystem::create_directories(c.folder + "a.tif");
        } else {
            vctest::WriteText(c.folder + "a.tif", "earlier");
        }
        std::filesystem::remove(Path("logs/2024_03_05.log"));
        setup.policy = c.policy;
        setup.targetFolder = c.folder;
        Run();
        EXPECT_EQ(Statuses(), Names{"失败"});
        EXPECT_NE(LogText().find("[输出]: " + c.folder + "a.tif\r\n[状态]: 失败\r\n"), std::string::npos) << LogText();
        EXPECT_EQ(vctest::List(c.folder), Names{"a.tif"});
        if (!c.folderAtName) {
            EXPECT_EQ(ReadText(c.folder + "a.tif"), "earlier");
        }
    }
}

// The run knows its own pages by identity, not by the spelling of their path: a row whose
// folder is a link to another row's folder never replaces that row's page.
TEST_F(FileListRunTest, OverwriteKnowsItsOwnPagesThroughALinkedFolder) {
    std::filesystem::create_directories(Path("d"));
    std::filesystem::create_directory_symlink("d", Path("dl"));
    Add(Copy(RunDocs().a, "d/a.pdf"));
    Add(Copy(RunDocs().a, "d/b.pdf"));
    rows[1].path = Path("dl/b.pdf");
    for (vc::JobSettings& row : rows) {
        row.selPages = vc::PAGESEL_FIRST;
        row.rename = 1;
        row.pattern = "page####";
    }
    setup.policy = vc::EXISTS_OVERWRITE;
    Run();
    EXPECT_EQ(Statuses(), (Names{"完成", "完成"}));
    EXPECT_EQ(vctest::List(Path("d/"), true), (Names{"a.pdf", "b.pdf", "page0000(NEW001).jpg", "page0000.jpg"}));
}

// Under the overwrite policy a page never replaces one of this run's pages, wherever the
// file system gives that page another inode number: a name that differs only in case where
// names ignore case (each spelling with a number of its own, as exFAT through FUSE gives), or
// numbers that changed between rows (as sshfs gives). Where names keep case, a name in
// another spelling is another file, and is replaced as any other.
TEST_F(FileListRunTest, OverwriteKnowsItsOwnPagesOnEveryFileSystem) {
    struct Case {
        const char* what;
        const char* mount;   // vcfuse's options, "exfat", or "" for a folder of the scratch one
        const char* second;  // the second row's source (the first's is x/A.pdf or x/a.pdf)
        bool renumber;       // every inode number changes before the second row
        const char* before;  // a file in the folder before the run ("" for none)
        Names pages;         // the first row's pages 1 to 3, the second row's page 3
    } cases[] = {
        {"names ignore case",
         "--ignore-case",
         "y/a.pdf",
         false,
         "",
         {"A0001.jpg", "A0002.jpg", "A0003.jpg", "a0001(NEW001).jpg"}},
        {"one name",
         "--ignore-case",
         "y/A.pdf",
         false,
         "",
         {"A0001(NEW001).jpg", "A0001.jpg", "A0002.jpg", "A0003.jpg"}},
        {"numbers change",
         "--unstable-ino",
         "y/A.pdf",
         true,
         "",
         {"A0001(NEW001).jpg", "A0001.jpg", "A0002.jpg", "A0003.jpg"}},
        {"names ignore case, numbers change",
         "--ignore-case --unstable-ino",
         "y/a.pdf",
         true,
         "",
         {"A0001.jpg", "A0002.jpg", "A0003.jpg", "a0001(NEW001).jpg"}},
        {"exFAT through FUSE",
         "exfat",
         "y/a.pdf",
         false,
         "",
         {"A0001.jpg", "A0002.jpg", "A0003.jpg", "a0001(NEW001).jpg"}},
        {"names keep case", "", "y/a.pdf", false, "", {"A0001.jpg", "A0002.jpg", "A0003.jpg", "a0001.jpg"}},
        {"names keep case, another's file",
         "",
         "y/a.pdf",
         false,
         "a0001.jpg",
         {"A0001.jpg", "A0002.jpg", "A0003.jpg", "a0001.jpg"}},
    };
    std::filesystem::create_directories(Path("x"));
    std::filesystem::create_directories(Path("y"));
    Copy(RunDocs().a, "x/A.pdf");
    Copy(RunDocs().a, "y/A.pdf");
    Copy(RunDocs().a, "y/a.pdf");
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<vctest::VcFuse> fuse;
        std::optional<vctest::ExfatFuse> exfat;
        std::string folder = Path(std::string("plain ") + c.what + "/"), reason;
        if (std::string(c.mount) == "exfat") {
            exfat.emplace();
            folder = exfat->path();
            reason = exfat->reason();
        } else if (*c.mount) {
            fuse.emplace(c.mount);
            folder = fuse->path();
            reason = fuse->reason();
        }
        if (folder.empty()) {
            skipped += std::string(c.what) + ": " + reason + "; ";
            continue;
        }
        std::filesystem::create_directories(folder);
        if (*c.before) vctest::WriteText(folder + c.before, "theirs");
        rows.clear();
        Add(Path("x/A.pdf"));
        Add(Path(c.second));
        rows[1].selPages = vc::PAGESEL_LAST;
        view.onSelect = [&](int row) {
            if (row == 1 && c.renumber) fuse->Renumber();
        };
        setup.policy = vc::EXISTS_OVERWRITE;
        setup.outputMode = vc::OUTMODE_TARGET;
        setup.targetFolder = folder;
        Run();
        EXPECT_EQ(Statuses(), (Names{"完成", "完成"}));
        EXPECT_EQ(vctest::List(folder), c.pages);
        // Row 1's first page stays; the second row's page is page 3, as row 1's third.
        const std::vector<uint8_t> third = vctest::ReadFile(folder + "A0003.jpg");
        EXPECT_TRUE(vctest::ReadFile(folder + "A0001.jpg") != third);
        const std::string later = c.pages[0] == "A0001(NEW001).jpg" ? c.pages[0] : c.pages[3];
        EXPECT_TRUE(vctest::ReadFile(folder + later) == third) << later;
        view.onSelect = nullptr;
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// A page is the run's own by its path, or by its inode number together with its size and
// times: another user's file that takes the number of a page that was removed (as ext4 gives
// it at once) is no page of the run, and the overwrite policy replaces it.
TEST_F(FileListRunTest, OverwriteReplacesAFileThatReusesTheNumberOfAPage) {
    const vctest::VcFuse fuse("--reuse-ino");
    if (fuse.path().empty()) GTEST_SKIP() << fuse.reason();
    Add(Copy(RunDocs().a, "a.pdf"));
    Add(Copy(RunDocs().a, "b.pdf"));
    rows[0].selPages = rows[1].selPages = vc::PAGESEL_FIRST;
    bool reused = false;
    view.onSelect = [&](int row) {
        if (row != 1) return;
        struct stat page {
        }, theirs{};
        ASSERT_EQ(::stat((fuse / "a0001.jpg").c_str(), &page), 0);
        std::filesystem::remove(fuse / "a0001.jpg");
        vctest::WriteText(fuse / "b0001.jpg", "theirs");
        ASSERT_EQ(::stat((fuse / "b0001.jpg").c_str(), &theirs), 0);
        reused = theirs.st_ino == page.st_ino;
    };
    setup.policy = vc::EXISTS_OVERWRITE;
    setup.outputMode = vc::OUTMODE_TARGET;
    setup.targetFolder = fuse.path();
    Run();
    EXPECT_TRUE(reused) << "the removed page's inode number went to no new file";
    EXPECT_EQ(Statuses(), (Names{"完成", "完成"}));
    EXPECT_EQ(vctest::List(fuse.path()), Names{"b0001.jpg"});

    EXPECT_NE(ReadText(fuse / "b0001.jpg"), "theirs");
    int status = -1;
    vctest::Shell("djpeg " + Quote(fuse / "b0001.jpg") + " > /dev/null", &status);
    EXPECT_EQ(status, 0);
}

// A page is the run's own only once its file closed: a multipage TIFF whose close failed (no
// room, reported at the close) is not, and the next row of its name replaces what is there.
TEST_F(FileListRunTest, MultipageFileWhoseCloseFailedIsNotOwn) {
    const std::string full = Path("full");
    const vctest::VcFuse fuse("--fail-close-if " + Quote(full));
    if (fuse.path().empty()) GTEST_SKIP() << fuse.reason();
    std::filesystem::create_directories(Path("x"));
    std::filesystem::create_directories(Path("y"));
    Add(Copy(RunDocs().a, "x/r.pdf"));
    Add(Copy(RunDocs().a, "y/r.pdf"));
    setup.edition = vc::kEditionAll;
    for (vc::JobSettings& row : rows) {
        row.type = CONV_TYPE_TIF - 1;
        row.multpage = 1;
        row.xdpi = row.ydpi = 36;
    }
    vctest::WriteText(full, "");
    view.onSelect = [&](int row) {
        if (row == 1) std::filesystem::remove(full);  // room again
    };
    setup.policy = vc::EXISTS_OVERWRITE;
    setup.outputMode = vc::OUTMODE_TARGET;
    setup.targetFolder = fuse.path();
    Run();
    EXPECT_EQ(Statuses(), (Names{"失败", "完成"}));
    EXPECT_EQ(vctest::List(fuse.path()), Names{"r.tif"});
    int status = -1;
    const std::string info = Shell("tiffinfo " + Quote(fuse / "r.tif") + " 2>&1 | grep -c '^TIFF Directory'", &status);
    EXPECT_EQ(info, "3\n");
}

// A stop between rows (after the last page of a row) leaves no row stopped and skips the action.
TEST_F(FileListRunTest, StopBetweenRows) {
    Add(Copy(RunDocs().a, "a.pdf"));
    Add(Copy(RunDocs().a, "b.pdf"));
    rows[0].selPages = vc::PAGESEL_FIRST;
    settings->SetInt("after", vc::AFTER_EXIT);
    engine.afterPage = [&](int) { run->RequestStop(); };
    Run();
    EXPECT_EQ(Statuses(), (Names{"完成", ""}));
    EXPECT_EQ(actions.done, Names{});
}

// A worker thread: a second start is refused until the previous worker has taken its last step.
TEST_F(FileListRunTest, NoNewRunBeforeTheWorkerHasFinished) {
    Add(Copy(RunDocs().a, "a.pdf"));
    rows[0].selPages = vc::PAGESEL_FIRST;
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    int selects = 0;
    view.onSelect = [&](int) {
        std::unique_lock lock(mutex);
        if (++selects == 2) changed.wait(lock, [&] { return release; });  // the closing SelectRow(0)
    };
    vc::FileListRun threaded(rows, {engine, view, view, actions, *settings, nullptr});
    ASSERT_TRUE(threaded.Start(setup));
    for (int i = 0; i < 500 && !std::filesystem::exists(Path("a0001.jpg")); ++i) ::usleep(10000);
    for (int i = 0; i < 500 && threaded.Converting(); ++i) ::usleep(10000);
    EXPECT_FALSE(threaded.Converting());  // cleared before the closing steps
    EXPECT_TRUE(threaded.WorkerActive());
    EXPECT_FALSE(threaded.Start(setup));
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    for (int i = 0; i < 500 && threaded.WorkerActive(); ++i) ::usleep(10000);
    EXPECT_TRUE(threaded.Start(setup));
    threaded.Join();
    EXPECT_EQ(vctest::List(dir_, true), (Names{"a.pdf", "a0001(NEW001).jpg", "a0001.jpg"}));
    EXPECT_EQ(view.busy, (Names{"busy", "idle", "busy", "idle"}));
}

}  // namespace
