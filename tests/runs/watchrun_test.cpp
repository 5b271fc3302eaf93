// The watched-folder run against the real engine, on folders made for each test from the
// generated fixtures (their times set a minute back). A file is taken once its stamp has held
// between two looks 2 s apart: a pass waits that long once for the files it sees first.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <thread>

#include "codepage.h"
#include "engineconverter.h"
#include "files.h"
#include "fsfixture.h"
#include "settings.h"
#include "shell.h"
#include "watchrun.h"

// The calls that delete or move a file by name, watched: just before the first one that names
// gBeforeActName (its last part), gBeforeAct runs once, as another program that puts a new
// version at the name at that very moment.
namespace {
std::string gBeforeActName;
std::function<void()> gBeforeAct;

void BeforeAct(const char* name) {
    if (gBeforeActName.empty() || name == nullptr) return;
    const std::string_view path = name;
    if (path.substr(path.rfind('/') + 1) != gBeforeActName) return;
    gBeforeActName.clear();
    gBeforeAct();
}

template <typename F>
F Next(const char* symbol) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, symbol));
}
}  // namespace

extern "C" int unlink(const char* name) noexcept {
    BeforeAct(name);
    return Next<int (*)(const char*)>("unlink")(name);
}
extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) noexcept {
    BeforeAct(from);
    return Next<int (*)(int, const char*, int, const char*)>("renameat")(fromFolder, from, toFolder, to);
}
extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) noexcept {
    BeforeAct(from);
    return Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(fromFolder, from, toFolder, to,
                                                                                    flags);
}

namespace {

namespace stdfs = std::filesystem;
using Names = std::vector<std::string>;

using vctest::Exists;
using vctest::PdfFixture;
using vctest::ReadText;
using vctest::WriteText;

size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Why another user's files cannot be shown here ("" when they can): that needs root, user
// nobody and setpriv, and a scratch folder that nobody may pass through (made so).
std::string NoSecondUser(const std::string& scratch) {
    if (::geteuid() != 0 || ::getpwnam("nobody") == nullptr) return "another user's files need root and user nobody";
    ::chmod(scratch.c_str(), 0711);
    if (vctest::AsNobody(scratch, "true") != 0)
        return "user nobody cannot reach the scratch folder, or setpriv is missing";
    return {};
}

void SetPast(const std::string& path) {
    const timespec times[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Rewrites a few bytes of a file in place (same size), then puts its old times back, as
// "dd conv=notrunc" and "touch -r" do: only the change time tells.
void RewriteInPlace(const std::string& path) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "%new!\n", 6, 9), 6);  // the binary comment after the header
    ::close(fd);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The page's side of a run: what it was shown and asked, in order.
class Recorder : public vc::IWatchView, public vc::IBusyReport, public vc::ISystemActions {
public:
    Names events;
    std::vector<vc::WatchFileResult> files;
    int stopAfterPasses = 1;
    vc::WatchRun* run = nullptr;
    std::function<void(int)> onPass;
    std::function<bool()> stopWhen;  // asked after each pass, as well as the count
    std::function<void()> onEnd;     // when the busy report comes

    std::function<void(const std::string&)> onStatus;

    void SetStatusLine(const std::string& line) override {
        events.push_back("status " + line);
        if (onStatus) onStatus(line);
    }
    void FileDone(const vc::WatchFileResult& result) override { files.push_back(result); }
    void PassDone(int passes) override {
        events.push_back("pass " + std::to_string(passes));
        if (onPass) onPass(passes);
        if ((passes >= stopAfterPasses || (stopWhen && stopWhen())) && run) run->RequestStop();
    }
    void ReportBusy(bool busy) override {
        events.push_back(busy ? "busy 1" : "busy 0");
        if (onEnd) onEnd();
    }
    void ShutdownSystem() override { events.push_back("after shutdown"); }
    void StandbySystem() override { events.push_back("after standby"); }
    void RestartSystem() override { events.push_back("after restart"); }
    void LogOffUser() override { events.push_back("after logoff"); }
    void ExitProgram() override { events.push_back("after exit"); }
    void OpenFolder(const std::string& folder) override { events.push_back("after open " + folder); }

    const vc::WatchFileResult* File(const std::string& source) const {
        for (const auto& file : files)
            if (file.source == source) return &file;
        return nullptr;
    }
};

// The real engine; a hook runs after every page call, with the number of page calls so far.
struct HookedEngine : vc::IConverter {
    vc::EngineConverter real;
    std::function<void(int calls)> afterPage;
    int calls = 0;
    int Open(const char* p, const char* o, const char* u) override { return real.Open(p, o, u); }
    int SetOption(HCONVERTER h, int c, const char* t, intptr_t v, void* d) override {
        return real.SetOption(h, c, t, v, d);
    }
    int GetPageCount(HCONVERTER h) override { return real.GetPageCount(h); }
    int ConvertPage(HCONVERTER h, int page) override { return After(real.ConvertPage(h, page)); }
    int ConvertPageAs(HCONVERTER h, int page, const char* name) override {
        return After(real.ConvertPageAs(h, page, name));
    }
    int SetRgbShift(HCONVERTER h, int r, int g, int b) override { return real.SetRgbShift(h, r, g, b); }
    int Close(HCONVERTER h) override { return real.Close(h); }
    int After(int result) {
        ++calls;
        if (afterPage) afterPage(calls);
        return result;
    }
};

class WatchRunTest : public vctest::ScratchTest {
protected:
    void SetUp() override {
        in_ = dir_ + "in/";
        out_ = dir_ + "out/";
        stdfs::create_directories(in_);
        stdfs::create_directories(out_);
        // The watched-folder page's job from an empty settings file: JPEG, all pages, 120 DPI.
        job_ = vc::LoadJobDefaults(vc::Settings(dir_ + "none.ini"), vc::kBuildEdition, vc::JobLoader::WatchFolder);
    }
    // Copies a fixture into the input folder (its folders made), dated a minute back. Written,
    // not copied: fusefat serves no copy call.
    void Put(const std::string& fixture, const std::string& relative) {
        const std::string path = in_ + relative;
        stdfs::create_directories(stdfs::path(path).parent_path());
        WriteText(path, ReadText(PdfFixture(fixture)));
        SetPast(path);
    }

    // Starts afresh with the input folder at input (made empty), an empty output folder, no log
    // and no files told of.
    void StartAfresh(const std::string& input) {
        in_ = input;
        for (const std::string& folder : {in_, out_, dir_ + "log/"}) stdfs::remove_all(folder);
        stdfs::create_directories(in_);
        stdfs::create_directories(out_);
        rec_.files.clear();
    }

    // A tree of every kind: a three-page a.pdf, a one-page sub/b.PDF, a text file bad.pdf,
    // an encrypted enc.pdf, and an archived _converted/old.pdf.
    void PutTree() {
        Put("same_size.pdf", "a.pdf");
        Put("basic.pdf", "sub/b.PDF");
        Put("notpdf.pdf", "bad.pdf");
        Put("enc_aes256.pdf", "enc.pdf");
        Put("basic.pdf", "_converted/old.pdf");
    }

    // Runs on this thread; interval mode stops after `passes` passes (or when stopWhen says).
    void Run(const vc::WatchBoxes& boxes, int passes = 1, int interval = 0) {
        vc::WatchSetup setup = vc::MakeWatchSetup(input_.empty() ? in_ : input_, output_.empty() ? out_ : output_,
                                                  boxes, std::to_string(interval), policy_, job_, edition_);
        setup.logOn = true;
        setup.logFolder = dir_ + "log/";
        setup.settleLimit = settleLimit_;
        const vc::Settings settings(dir_ + "Settings.ini");
        settings.SetInt("after", after_);
        vc::WatchRun run({engine_, rec_, rec_, rec_, settings});
        rec_.run = &run;
        rec_.stopAfterPasses = boxes.intervalMode ? passes : 1000;
        run.RunHere(setup);
        EXPECT_FALSE(run.Running());
        EXPECT_FALSE(run.WorkerActive());
        rec_.run = nullptr;
    }

    // The day's log file, in UTF-8.
    std::string Log() const {
        std::string text;
        if (!Exists(dir_ + "log/")) return text;
        for (const auto& entry : stdfs::directory_iterator(dir_ + "log/")) text += ReadText(entry.path());
        return vc::cp936::ToUtf8(text);
    }

    Names FilesUnder(const std::string& root) const {
        Names names;
        for (const auto& entry : stdfs::recursive_directory_iterator(root))
            if (entry.is_regular_file()) names.push_back(entry.path().string().substr(root.size()));
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string in_, out_, input_, output_;
    HookedEngine engine_;
    vc::JobSettings job_;
    int policy_ = vc::EXISTS_NEWNAME;
    int edition_ = vc::kBuildEdition;
    int after_ = vc::AFTER_NONE;
    std::chrono::seconds settleLimit_{60};
    Recorder rec_;
};

// A JPEG the standard decoder reads, of the given size.
void ExpectJpeg(const std::string& path, const std::string& size) {
    int status = -1;
    const std::string out = vctest::Shell("djpeg -pnm " + vctest::Quote(path) + " | head -c 20", &status);
    EXPECT_EQ(status, 0) << path;
    EXPECT_NE(out.find(size), std::string::npos) << path << ": " << out;
}

// The first pass converts, the second files the failed sources, the third finds nothing.
TEST_F(WatchRunTest, IntervalTreeWithKeptSubfolders) {
    PutTree();
    // Each pass's lines are in the file before the wait, and the last ones before the main
    // window hears that the run is over.
    std::vector<size_t> inputsAfterPass;
    rec_.onPass = [&](int) { inputsAfterPass.push_back(CountOf(Log(), "[输入]")); };
    bool logBeforeIdle = false;
    rec_.onEnd = [&] { logBeforeIdle = CountOf(Log(), "[输入]") == 4; };
    Run({.subdir = true, .intervalMode = true, .keepSubfolders = true}, 3);
    EXPECT_EQ(inputsAfterPass, (std::vector<size_t>{4, 4, 4}));
    EXPECT_TRUE(logBeforeIdle);

    EXPECT_EQ(FilesUnder(out_), (Names{"a0001.jpg", "a0002.jpg", "a0003.jpg", "sub/b0001.jpg"}));
    ExpectJpeg(out_ + "a0001.jpg", "500 333");  // 300 x 200 pt at 120 DPI
    ExpectJpeg(out_ + "sub/b0001.jpg", "1020 1320");
    EXPECT_EQ(FilesUnder(in_), (Names{"_converted/a.pdf", "_converted/old.pdf", "_failed/bad.pdf", "_failed/enc.pdf",
                                      "sub/_converted/b.pdf"}));
    EXPECT_TRUE(Exists(in_ + "sub/_failed/"));
    EXPECT_EQ(ReadText(in_ + "_converted/old.pdf"), ReadText(PdfFixture("basic.pdf")));

    const std::string log = Log();
    EXPECT_EQ(CountOf(log, "[输入]"), 4u) << log;
    EXPECT_EQ(CountOf(log, "old.pdf"), 0u);
    for (const char* source : {"a.pdf", "bad.pdf", "enc.pdf", "sub/b.PDF"})
        EXPECT_EQ(CountOf(log, "[输入]: " + in_ + source + "\r\n"), 1u) << source;
    // Files in name order, a folder's own before those below it; a failed open has no "[输出]".
    EXPECT_NE(log.find("[输入]: " + in_ + "a.pdf\r\n[输出]: " + out_ +
                       "a0001 - a0003.jpg\r\n[状态]: 完成\r\n"
                       "[时间]: "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[输入]: " + in_ + "bad.pdf\r\n[状态]: 失败\r\n"), std::string::npos);
    EXPECT_LT(log.find("enc.pdf"), log.find("sub/b.PDF"));

    ASSERT_EQ(rec_.files.size(), 6u);
    EXPECT_EQ(rec_.File(in_ + "enc.pdf")->status, vc::STATUS_FAILED);
    EXPECT_EQ(rec_.File(in_ + "sub/b.PDF")->movedTo, in_ + "sub/_converted/b.pdf");
    EXPECT_EQ(rec_.files[4].movedTo, in_ + "_failed/bad.pdf");
    EXPECT_EQ(rec_.files[5].movedTo, in_ + "_failed/enc.pdf");
    // The third pass found nothing; interval mode has no after-run action.
    EXPECT_EQ(std::count(rec_.events.begin(), rec_.events.end(), "status 当前: 请添加更多支持文件到文件夹！"), 1);
    EXPECT_EQ(std::count_if(rec_.events.begin(), rec_.events.end(),
                            [](const std::string& e) { return e.rfind("after", 0) == 0; }),
              0);
}

TEST_F(WatchRunTest, OnePassWithoutDeleteLeavesSourcesAndNamesAnew) {
    Put("same_size.pdf", "a.pdf");
    after_ = vc::AFTER_OPENFOLDER;
    Run({});
    Run({});
    EXPECT_EQ(FilesUnder(in_), (Names{"a.pdf"}));
    EXPECT_EQ(FilesUnder(out_), (Names{"a0001(NEW001).jpg", "a0001.jpg", "a0002(NEW001).jpg", "a0002.jpg",
                                       "a0003(NEW001).jpg", "a0003.jpg"}));
    // Each pass: the file's line, cleared at the end; the action with the output root; then
    // the page is restored, the log written and the main window told.
    const Names one = {"busy 1", "status 当前: " + in_ + "a.pdf", "pass 1", "status ", "after open " + out_, "busy 0"};
    Names both = one;
    both.insert(both.end(), one.begin(), one.end());
    EXPECT_EQ(rec_.events, both);
}

TEST_F(WatchRunTest, OnePassWithDeleteRemovesOnlyWholeConversions) {
    Put("same_size.pdf", "a.pdf");
    Put("notpdf.pdf", "bad.pdf");
    Put("broken_page.pdf", "broken.pdf");  // its second page cannot be rendered
    job_.password = "ownerpw";
    Put("enc_aes256.pdf", "enc.pdf");  // opened on the second try
    Run({.deleteSource = true});
    EXPECT_EQ(FilesUnder(in_), (Names{"bad.pdf", "broken.pdf"}));
    EXPECT_EQ(FilesUnder(out_), (Names{"a0001.jpg", "a0002.jpg", "a0003.jpg", "broken0001.jpg", "enc0001.jpg"}));
    EXPECT_EQ(rec_.File(in_ + "broken.pdf")->status, vc::STATUS_FAILED);
    EXPECT_EQ(rec_.File(in_ + "enc.pdf")->disposal, vc::Disposal::Deleted);
    EXPECT_NE(Log().find("[输出]: " + out_ + "broken0001 - broken0002.jpg\r\n[状态]: 失败\r\n"), std::string::npos)
        << Log();
}

TEST_F(WatchRunTest, UnwritableOutputKeepsEverySource) {
    // As root no permission blocks a write: the output root's parent is a regular file.
    WriteText(dir_ + "blocker", "x");
    output_ = dir_ + "blocker/out/";
    Put("same_size.pdf", "a.pdf");
    Put("basic.pdf", "b.pdf");
    Run({.deleteSource = true});
    EXPECT_EQ(FilesUnder(in_), (Names{"a.pdf", "b.pdf"}));
    EXPECT_EQ(CountOf(Log(), "[状态]: 失败"), 2u) << Log();
    EXPECT_EQ(CountOf(Log(), "完成"), 0u);

    // At an interval a source with pages not written goes to "_failed" (by the next pass),
    // never "_converted".
    Run({.deleteSource = true, .intervalMode = true}, 2);
    EXPECT_EQ(FilesUnder(in_), (Names{"_failed/a.pdf", "_failed/b.pdf"}));
}

// A multipage TIFF takes its place only as its document closes: a source whose file cannot (a
// folder at its name under the overwrite policy, no room for its last bytes) has failed. It
// is not deleted, and at an interval it goes to "_failed"; what stands at the file's name
// stays as it was.
TEST_F(WatchRunTest, MultipageFileThatDoesNotTakeItsPlaceKeepsItsSource) {
    // An edition that writes TIFF: three uncompressed A4 pages at 72 DPI in one file (4.5 MB).
    edition_ = vc::kEditionAll;
    job_.type = CONV_TYPE_TIF - 1;
    job_.multpage = 1;
    job_.compression = CONV_COMP_NONE;
    job_.xdpi = job_.ydpi = 72;
    auto putSource = [&] {
        stdfs::remove_all(in_);
        stdfs::create_directories(in_);
        stdfs::copy_file(vctest::RunDocs().a, in_ + "a.pdf");
        SetPast(in_ + "a.pdf");
    };
    putSource();
    Run({});
    ASSERT_EQ(FilesUnder(out_), Names{"a.tif"});
    const long long size = vctest::FileSize(out_ + "a.tif");
    // One 4 KiB block short of the file, and a block for the earlier file.
    vctest::SmallTmpfs small("size=" + std::to_string((size + 4095) / 4096 * 4096) + ",nr_inodes=16");
    struct Case {
        const char* cause;
        std::string folder;
        bool folderAtName;
        int policy;
        bool intervalMode;
    } cases[] = {
        {"a folder at its name", dir_ + "folder/", true, vc::EXISTS_OVERWRITE, false},
        {"a folder at its name, at an interval", dir_ + "folder/", true, vc::EXISTS_OVERWRITE, true},
        {"no room", small.path(), false, vc::EXISTS_OVERWRITE, false},
        {"no room, at an interval", small.path(), false, vc::EXISTS_NEWNAME, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        if (c.folder.empty()) GTEST_SKIP() << "mounting a tmpfs needs root";
        if (c.folderAtName) {
            stdfs::create_directories(c.folder + "a.tif");
        } else {
            WriteText(c.folder + "a.tif", "earlier");
        }
        putSource();
        stdfs::remove_all(dir_ + "log/");
        rec_.files.clear();
        output_ = c.folder;
        policy_ = c.policy;
        Run({.deleteSource = true, .intervalMode = c.intervalMode}, 2);  // the second pass files it
        ASSERT_EQ(rec_.files.size(), c.intervalMode ? 2u : 1u);
        EXPECT_EQ(rec_.files[0].status, vc::STATUS_FAILED);
        EXPECT_EQ(FilesUnder(in_), c.intervalMode ? Names{"_failed/a.pdf"} : Names{"a.pdf"});
        EXPECT_NE(Log().find("[输出]: " + c.folder + "a.tif\r\n[状态]: 失败\r\n"), std::string::npos) << Log();
        EXPECT_EQ(vctest::List(c.folder), Names{"a.tif"});
        if (!c.folderAtName) {
            EXPECT_EQ(ReadText(c.folder + "a.tif"), "earlier");
        }
    }
}

TEST_F(WatchRunTest, TooLongOutputFolderKeepsTheSource) {
    // The absolute output folder, final '/' included, has 251 characters.
    output_ = dir_ + std::string(251 - dir_.size() - 1, 'o') + "/";
    ASSERT_EQ(output_.size(), 251u);
    Put("basic.pdf", "a.pdf");
    Run({.intervalMode = true}, 2);
    EXPECT_EQ(FilesUnder(in_), (Names{"a.pdf"}));
    // Nothing was written, so every pass tries it again.
    EXPECT_EQ(CountOf(Log(), "[输入]: " + in_ + "a.pdf\r\n[输出]: " + output_ + "\r\n[状态]: 路径太长\r\n"), 2u)
        << Log();
}

TEST_F(WatchRunTest, TooLongNameSkipsOnlyItsPage) {
    // Names a_9, a_10, a_11: with a folder of 243 characters only the first fits in 250.
    job_.rename = 1;
    job_.pattern = "$F_#";
    job_.counter = 9;
    output_ = dir_ + std::string(243 - dir_.size() - 1, 'o') + "/";
    stdfs::create_directories(output_);
    Put("same_size.pdf", "a.pdf");
    Run({.intervalMode = true}, 1);
    EXPECT_EQ(FilesUnder(output_), (Names{"a_9.jpg"}));
    const std::string tail = "[输出]: " + output_ + "a_9-a_11.jpg\r\n[状态]: 路径太长\r\n[状态]: 路径太长\r\n";
    EXPECT_TRUE(Log().ends_with(tail)) << Log();
    EXPECT_EQ(FilesUnder(in_), (Names{"_converted/a.pdf"}));

    // With delete on the source stays, and later passes do not convert it again.
    Put("same_size.pdf", "b.pdf");
    Run({.deleteSource = true, .intervalMode = true}, 3);
    EXPECT_EQ(FilesUnder(in_), (Names{"_converted/a.pdf", "b.pdf"}));
    EXPECT_EQ(CountOf(Log(), "[输入]: " + in_ + "b.pdf"), 1u);
}

// Also on a store that numbers files anew (as sshfs, and exFAT and FAT through FUSE, do once no
// one holds a file open): there a stuck source is known by its size and times.
TEST_F(WatchRunTest, MovesNeverReplaceAndStuckSourcesAreNotConvertedAgain) {
    std::optional<vctest::VcFuse> fuse;
    for (const bool renumbered : {false, true}) {
        SCOPED_TRACE(renumbered ? "files numbered anew at each pass" : "ext4");
        if (renumbered) {
            fuse.emplace("--unstable-ino");
            if (fuse->path().empty()) GTEST_SKIP() << fuse->reason();
            StartAfresh(*fuse / "in/");
            rec_.onPass = [&](int) { fuse->Renumber(); };
        }
        Put("basic.pdf", "a.pdf");
        Put("notpdf.pdf", "_converted/a.pdf");
        Put("notpdf.pdf", "_converted/a(NEW001).pdf");
        // "_failed" cannot be made: a file holds its name.
        WriteText(in_ + "_failed", "x");
        Put("notpdf.pdf", "bad.pdf");
        Run({.intervalMode = true}, 3);

        EXPECT_EQ(ReadText(in_ + "_converted/a.pdf"), ReadText(PdfFixture("notpdf.pdf")));
        EXPECT_EQ(ReadText(in_ + "_converted/a(NEW002).pdf"), ReadText(PdfFixture("basic.pdf")));
        ASSERT_TRUE(rec_.File(in_ + "a.pdf") && rec_.File(in_ + "bad.pdf"));
        EXPECT_EQ(rec_.File(in_ + "a.pdf")->movedTo, in_ + "_converted/a(NEW002).pdf");
        EXPECT_EQ(rec_.File(in_ + "bad.pdf")->disposal, vc::Disposal::Refused);
        EXPECT_TRUE(Exists(in_ + "bad.pdf"));
        EXPECT_EQ(CountOf(Log(), "[输入]"), 2u) << Log();
        EXPECT_NE(Log().find("[输入]: " + in_ + "bad.pdf\r\n[状态]: 失败\r\n[状态]: 留在原处（_failed 不可用）\r\n"),
                  std::string::npos)
            << Log();
    }
    rec_.onPass = nullptr;
}

TEST_F(WatchRunTest, KeepSubfoldersReplacesOnlyTheLeadingRoot) {
    // The input root's own text further down the tree stays as it is.
    const std::string inner = "a/" + in_.substr(1);
    Put("basic.pdf", "x.pdf");
    Put("basic.pdf", "a/b/y.pdf");
    Put("basic.pdf", inner + "z.pdf");
    Run({.subdir = true, .folderPerPdf = true, .keepSubfolders = true});
    EXPECT_EQ(FilesUnder(out_), (Names{"a/b/y/y0001.jpg", inner + "z/z0001.jpg", "x/x0001.jpg"}));
}

TEST_F(WatchRunTest, EmptyFolderAndLinkLoop) {
    stdfs::create_directories(in_ + "sub");
    stdfs::create_directory_symlink("..", in_ + "sub/up");
    stdfs::create_directory_symlink(in_, in_ + "self");
    Run({.subdir = true});
    EXPECT_EQ(rec_.events.at(1), "status 当前: 请添加更多支持文件到文件夹！");
    EXPECT_TRUE(rec_.files.empty());

    Put("basic.pdf", "sub/x.pdf");
    Run({.subdir = true});
    EXPECT_EQ(rec_.files.size(), 1u);
}

TEST_F(WatchRunTest, StopEndsAnIntervalWaitAtOnce) {
    Put("basic.pdf", "a.pdf");
    vc::WatchSetup setup =
        vc::MakeWatchSetup(in_, out_, {.intervalMode = true}, "600", policy_, job_, vc::kBuildEdition);
    setup.logFolder = dir_ + "log/";
    setup.logOn = true;
    vc::EngineConverter engine;
    const vc::Settings settings(dir_ + "none.ini");
    vc::WatchRun run({engine, rec_, rec_, rec_, settings});
    rec_.stopAfterPasses = 1000;
    // The log is on disk before the main window hears that the run is over.
    bool logBeforeIdle = false;
    rec_.onEnd = [&] { logBeforeIdle = CountOf(Log(), "[输入]") == 1; };
    std::atomic<bool> passDone{false};
    rec_.onPass = [&](int) {
        // Each pass's lines are in the file before the wait.
        EXPECT_EQ(CountOf(Log(), "[状态]: 完成"), 1u);
        passDone = true;
    };
    ASSERT_TRUE(run.Start(setup));
    EXPECT_FALSE(run.Start(setup));  // one worker at a time
    while (!passDone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(run.Running());
    const auto asked = std::chrono::steady_clock::now();
    run.RequestStop();
    run.Join();
    // Far sooner than the ten-minute interval.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    EXPECT_FALSE(run.Running());
    EXPECT_FALSE(run.WorkerActive());
    EXPECT_FALSE(run.StopRequested());
    EXPECT_TRUE(logBeforeIdle);
    EXPECT_EQ(rec_.events, (Names{"busy 1", "status 当前: " + in_ + "a.pdf", "pass 1", "status ", "busy 0"}));
}

// A name whose folder part would be "." or ".." ("..pdf", "...pdf") gets a folder of
// underscores for its own, inside the output folder.
TEST_F(WatchRunTest, DottedNamesStayInsideTheOutputFolder) {
    Put("basic.pdf", "...pdf");
    Put("basic.pdf", "..pdf");
    Put("basic.pdf", "sub/...pdf");
    WriteText(dir_ + "..0001.jpg", "keep");  // what a page written one level up would replace
    policy_ = vc::EXISTS_OVERWRITE;
    Run({.subdir = true, .deleteSource = true, .folderPerPdf = true, .keepSubfolders = true});
    EXPECT_EQ(FilesUnder(out_), (Names{"_/.0001.jpg", "__/..0001.jpg", "sub/__/..0001.jpg"}));
    EXPECT_TRUE(ReadText(dir_ + "..0001.jpg") == "keep");
    EXPECT_EQ(FilesUnder(in_), Names{});
    EXPECT_EQ(CountOf(Log(), "[输出]: " + out_ + "__/..0001.jpg\r\n[状态]: 完成"), 1u) << Log();
}

// A source saved anew (written aside and renamed over it), appended to, or rewritten in
// place with its old times put back while it is converted is a version that was never
// converted: it is neither deleted nor filed away.
TEST_F(WatchRunTest, SourceChangedDuringItsConversionStays) {
    Put("same_size.pdf", "a.pdf");
    Put("same_size.pdf", "b.pdf");
    Put("same_size.pdf", "c.pdf");
    engine_.afterPage = [&](int calls) {
        if (calls == 1) {  // a.pdf's first page is done
            Put("basic.pdf", "a.new");
            stdfs::rename(in_ + "a.new", in_ + "a.pdf");
        } else if (calls == 4) {  // b.pdf's
            std::ofstream(in_ + "b.pdf", std::ios::app) << "\n% more\n";
        } else if (calls == 7) {  // c.pdf's
            RewriteInPlace(in_ + "c.pdf");
        }
    };
    Run({.deleteSource = true});
    EXPECT_EQ(FilesUnder(in_), (Names{"a.pdf", "b.pdf", "c.pdf"}));
    EXPECT_TRUE(ReadText(in_ + "a.pdf") == ReadText(PdfFixture("basic.pdf")));
    EXPECT_EQ(FilesUnder(out_), (Names{"a0001.jpg", "a0002.jpg", "a0003.jpg", "b0001.jpg", "b0002.jpg", "b0003.jpg",
                                       "c0001.jpg", "c0002.jpg", "c0003.jpg"}));
    EXPECT_EQ(rec_.File(in_ + "a.pdf")->status, vc::STATUS_DONE);
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"})
        EXPECT_EQ(rec_.File(in_ + name)->disposal, vc::Disposal::Left) << name;

    // At an interval each new version stays for the next pass, which converts and files it
    // (c.pdf's only by its change time: its size and modification time are as they were).
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) stdfs::remove(in_ + name);
    Put("same_size.pdf", "a.pdf");
    Put("same_size.pdf", "b.pdf");
    Put("same_size.pdf", "c.pdf");
    stdfs::remove_all(out_);
    stdfs::create_directories(out_);
    engine_.calls = 0;
    rec_.files.clear();
    Run({.intervalMode = true}, 2);
    EXPECT_EQ(FilesUnder(in_), (Names{"_converted/a.pdf", "_converted/b.pdf", "_converted/c.pdf"}));
    EXPECT_TRUE(ReadText(in_ + "_converted/a.pdf") == ReadText(PdfFixture("basic.pdf")));
    // The new versions' pages: a.pdf's one, and three of each of the others.
    EXPECT_TRUE(Exists(out_ + "a0001(NEW001).jpg"));
    EXPECT_TRUE(Exists(out_ + "b0003(NEW001).jpg"));
    EXPECT_TRUE(Exists(out_ + "c0003(NEW001).jpg"));
    ASSERT_EQ(rec_.files.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(rec_.files[i].disposal, i < 3 ? vc::Disposal::Left : vc::Disposal::MovedConverted) << i;
}

// A new version put at a source's name just as the run deletes or files the converted one,
// renamed into place (as rsync, Samba and browsers finish an upload) or written into the same
// file (as cp onto an existing file does), is neither deleted nor filed unconverted: it goes
// back under its name and a later pass converts it. Also on FAT through FUSE, which sets a
// file's modification time as it renames it.
TEST_F(WatchRunTest, NewVersionPutInPlaceAsTheSourceGoesIsKept) {
    struct Case {
        const char* what;
        const char* fixture;  // the version converted first
        vc::WatchBoxes boxes;
        Names in;                // the input folder afterwards
        const char* newVersion;  // where the new version is then ("": converted and deleted)
        Names out;
        bool fat = false;  // the input folder on FAT through FUSE
    } cases[] = {
        {"deleted, one pass", "basic.pdf", {.deleteSource = true}, {"a.pdf"}, "a.pdf", {"a0001.jpg"}},
        {"deleted, at an interval",
         "basic.pdf",
         {.deleteSource = true, .intervalMode = true},
         {},
         "",
         {"a0001(NEW001).jpg", "a0001.jpg", "a0002.jpg", "a0003.jpg"}},
        {"filed into _converted",
         "basic.pdf",
         {.intervalMode = true},
         {"_converted/a.pdf"},
         "_converted/a.pdf",
         {"a0001(NEW001).jpg", "a0001.jpg", "a0002.jpg", "a0003.jpg"}},
        {"filed into _failed",
         "notpdf.pdf",
         {.intervalMode = true},
         {"_converted/a.pdf"},
         "_converted/a.pdf",
         {"a0001.jpg", "a0002.jpg", "a0003.jpg"}},
        {"deleted at an interval, on FAT",
         "basic.pdf",
         {.deleteSource = true, .intervalMode = true},
         {},
         "",
         {"a0001(NEW001).jpg", "a0001.jpg", "a0002.jpg", "a0003.jpg"},
         true},
        {"filed into _converted, on FAT",
         "basic.pdf",
         {.intervalMode = true},
         {"_converted/a.pdf"},
         "_converted/a.pdf",
         {"a0001(NEW001).jpg", "a0001.jpg", "a0002.jpg", "a0003.jpg"},
         true},
    };
    const std::string ext4 = in_;
    std::optional<vctest::FatFuse> fat;
    for (const Case& c : cases) {
        if (c.fat && !fat) {
            fat.emplace();
            if (fat->path().empty()) GTEST_SKIP() << "FAT: " << fat->reason();
        }
        for (const bool inPlace : {false, true}) {
            if (c.fat && !inPlace) continue;  // renaming over a file is what fusefat mishandles
            SCOPED_TRACE(std::string(c.what) + (inPlace ? ", written in place" : ", renamed into place"));
            StartAfresh(c.fat ? *fat / "in/" : ext4);
            Put(c.fixture, "a.pdf");
            Put("same_size.pdf", "a.new");  // three pages
            gBeforeActName = "a.pdf";
            gBeforeAct = [&] {
                if (inPlace) {
                    std::ofstream(in_ + "a.pdf", std::ios::binary | std::ios::trunc) << ReadText(in_ + "a.new");
                    stdfs::remove(in_ + "a.new");
                } else {
                    stdfs::rename(in_ + "a.new", in_ + "a.pdf");
                }
            };
            Run(c.boxes, 3);  // a failed source is filed by the pass after its attempt
            EXPECT_TRUE(gBeforeActName.empty());
            gBeforeActName.clear();
            EXPECT_EQ(FilesUnder(in_), c.in) << Log();
            EXPECT_EQ(FilesUnder(out_), c.out);
            if (*c.newVersion) {
                EXPECT_TRUE(ReadText(in_ + c.newVersion) == ReadText(PdfFixture("same_size.pdf")));
            }
        }
    }
}

// Takes the right to lease files of other users (CAP_LEASE) from this thread while it lives.
class WithoutLeaseRight {
public:
    WithoutLeaseRight() {
        ::syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct less[2] = {saved_[0], saved_[1]};
        less[0].effective &= ~(1u << CAP_LEASE);
        ::syscall(SYS_capset, &header_, less);
    }
    ~WithoutLeaseRight() { ::syscall(SYS_capset, &header_, saved_); }
    WithoutLeaseRight(const WithoutLeaseRight&) = delete;
    WithoutLeaseRight& operator=(const WithoutLeaseRight&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};

// At an interval a source that failed is filed into "_failed" only by a later pass that finds it
// unchanged since, and never while a process holds it open for writing: a copy that stalled half
// way (a slow network or USB stick) and was then finished by its writer is converted, with
// "delete source" too, and never filed unconverted, also where it paused past the interval (on
// FAT through FUSE a rename of a file open for writing drops what is written after it). One
// converted whole while its writer still holds it open is neither deleted nor filed, nor
// converted again while it stays so. Where no lease can tell whether a writer holds it
// (another user's file), a failed one is filed only once it has stayed unchanged for the settle
// limit. Where the store numbers files anew, the failed source is known by its size and times.
TEST_F(WatchRunTest, FailedSourceIsFiledOnlyWhenALaterPassFindsItUnchanged) {
    enum Store { Ext4, Renumbered, Fat };
    struct Case {
        const char* what;
        int finishedAfter;  // the writer writes the rest after this pass (0: never)
        int closedAfter;    // and closes the file after this pass (0: at the end of the run)
        Names in;           // the input folder afterwards
        std::vector<vc::Disposal> disposals;
        Store store = Ext4;
        bool deleteSource = false;
        bool othersFile = false;  // nobody's file, the run without the right to lease it
        int settleLimit = 60;
    } cases[] = {
        {"left half copied", 0, 1, {"_failed/a.pdf"}, {vc::Disposal::Left, vc::Disposal::MovedFailed}},
        {"left half copied, files numbered anew at each pass",
         0,
         1,
         {"_failed/a.pdf"},
         {vc::Disposal::Left, vc::Disposal::MovedFailed},
         Renumbered},
        {"finished after its attempt", 1, 1, {"_converted/a.pdf"}, {vc::Disposal::Left, vc::Disposal::MovedConverted}},
        {"finished after its attempt, delete source",
         1,
         1,
         {},
         {vc::Disposal::Left, vc::Disposal::Deleted},
         Ext4,
         true},
        {"held open past the interval, then finished",
         2,
         2,
         {"_converted/a.pdf"},
         {vc::Disposal::Left, vc::Disposal::MovedConverted}},
        {"held open past the interval on FAT, then finished",
         2,
         2,
         {"_converted/a.pdf"},
         {vc::Disposal::Left, vc::Disposal::MovedConverted},
         Fat},
        {"held open all along", 0, 0, {"a.pdf"}, {vc::Disposal::Left}},
        {"finished, still held open", 1, 0, {"a.pdf"}, {vc::Disposal::Left, vc::Disposal::Left}},
        {"finished, still held open, delete source",
         1,
         0,
         {"a.pdf"},
         {vc::Disposal::Left, vc::Disposal::Left},
         Ext4,
         true},
        {"another user's, left, within the settle limit", 0, 1, {"a.pdf"}, {vc::Disposal::Left}, Ext4, false, true},
        {"another user's, left, past the settle limit",
         0,
         1,
         {"_failed/a.pdf"},
         {vc::Disposal::Left, vc::Disposal::MovedFailed},
         Ext4,
         false,
         true,
         0},
    };
    const std::string whole = ReadText(PdfFixture("same_size.pdf"));
    const size_t half = whole.size() / 2;
    const std::string ext4 = in_;
    const std::string noSecondUser = NoSecondUser(dir_);
    std::optional<vctest::VcFuse> fuse;
    std::optional<vctest::FatFuse> fat;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.store == Renumbered && !fuse) {
            fuse.emplace("--unstable-ino");
            if (fuse->path().empty()) GTEST_SKIP() << fuse->reason();
        }
        if (c.store == Fat && !fat) {
            fat.emplace();
            if (fat->path().empty()) GTEST_SKIP() << "FAT: " << fat->reason();
        }
        if (c.othersFile && !noSecondUser.empty()) {
            std::printf("%s: not tried: %s\n", c.what, noSecondUser.c_str());
            continue;
        }
        StartAfresh(c.store == Renumbered ? *fuse / "in/" : c.store == Fat ? *fat / "in/" : ext4);
        // The writer's open file, half written, its times a minute back: the first pass takes it.
        std::ofstream copy(in_ + "a.pdf", std::ios::binary);
        copy.write(whole.data(), static_cast<std::streamsize>(half)).flush();
        SetPast(in_ + "a.pdf");
        if (c.othersFile) {
            const struct passwd* nobody = ::getpwnam("nobody");
            ASSERT_EQ(::chown((in_ + "a.pdf").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        Names afterFirstPass;
        rec_.onPass = [&](int passes) {
            if (c.store == Renumbered) fuse->Renumber();
            if (passes == 1) afterFirstPass = FilesUnder(in_);
            if (passes == c.finishedAfter)
                copy.write(whole.data() + half, static_cast<std::streamsize>(whole.size() - half)).flush();
            if (passes == c.closedAfter) copy.close();
        };
        settleLimit_ = std::chrono::seconds(c.settleLimit);
        {
            std::optional<WithoutLeaseRight> noLease;
            if (c.othersFile) noLease.emplace();
            Run({.deleteSource = c.deleteSource, .intervalMode = true}, 3);
        }
        copy.close();
        EXPECT_EQ(afterFirstPass, Names{"a.pdf"});
        EXPECT_EQ(FilesUnder(in_), c.in) << Log();
        const bool finished = c.finishedAfter > 0;
        EXPECT_EQ(FilesUnder(out_), finished ? (Names{"a0001.jpg", "a0002.jpg", "a0003.jpg"}) : Names{});
        if (c.in == Names{"_converted/a.pdf"}) {
            EXPECT_EQ(ReadText(in_ + "_converted/a.pdf"), whole);
        }
        ASSERT_EQ(rec_.files.size(), c.disposals.size());
        EXPECT_EQ(rec_.files[0].status, vc::STATUS_FAILED);
        for (size_t i = 0; i < c.disposals.size(); ++i) EXPECT_EQ(rec_.files[i].disposal, c.disposals[i]) << i;
        if (c.disposals.size() > 1) {
            EXPECT_EQ(rec_.files[1].status, finished ? vc::STATUS_DONE : vc::STATUS_FAILED);
        }
        if (!finished && c.disposals.size() > 1) {
            EXPECT_EQ(rec_.files[1].movedTo, in_ + "_failed/a.pdf");
            EXPECT_EQ(ReadText(in_ + "_failed/a.pdf"), whole.substr(0, half));
            EXPECT_EQ(CountOf(Log(), "[输入]"), 1u) << Log();  // filed without a line of its own
        }
    }
    rec_.onPass = nullptr;
    settleLimit_ = std::chrono::seconds(60);
}

// Same-named sources in two subfolders, not kept apart, under the overwrite policy: the
// second source's pages never replace the first's, and both sources go only once their own
// pages are on disk. A file from before the run is still replaced.
TEST_F(WatchRunTest, SameNamedSourcesNeverReplaceEachOthersPages) {
    Put("same_size.pdf", "x/r.pdf");
    Put("basic.pdf", "y/r.pdf");
    WriteText(out_ + "r0002.jpg", "old");
    policy_ = vc::EXISTS_OVERWRITE;
    Run({.subdir = true, .deleteSource = true});
    EXPECT_EQ(FilesUnder(out_), (Names{"r0001(NEW001).jpg", "r0001.jpg", "r0002.jpg", "r0003.jpg"}));
    ExpectJpeg(out_ + "r0001.jpg", "500 333");
    ExpectJpeg(out_ + "r0002.jpg", "500 333");
    ExpectJpeg(out_ + "r0001(NEW001).jpg", "1020 1320");
    EXPECT_EQ(FilesUnder(in_), Names{});
}

// With kept subfolders an output folder may be reached by a second name (here a link in the
// output root): a later source's pages still never replace those of an earlier one, so no
// deleted source loses its pages.
TEST_F(WatchRunTest, OwnPagesAreKnownThroughALinkedOutputFolder) {
    Put("same_size.pdf", "a/r.pdf");
    Put("basic.pdf", "b/r.pdf");
    stdfs::create_directories(out_ + "a");
    stdfs::create_directory_symlink("a", out_ + "b");
    policy_ = vc::EXISTS_OVERWRITE;
    Run({.subdir = true, .deleteSource = true, .keepSubfolders = true});
    EXPECT_EQ(FilesUnder(in_), Names{});
    EXPECT_EQ(FilesUnder(out_ + "a/"), (Names{"r0001(NEW001).jpg", "r0001.jpg", "r0002.jpg", "r0003.jpg"}));
    ExpectJpeg(out_ + "a/r0001.jpg", "500 333");
    ExpectJpeg(out_ + "a/r0001(NEW001).jpg", "1020 1320");
}

// Sources whose pages differ only in case, into a folder whose names ignore case (each
// spelling with an inode number of its own, as exFAT through FUSE gives), under the overwrite
// policy with "delete source": no page replaces another source's, so neither deleted source
// loses its pages.
TEST_F(WatchRunTest, PagesThatDifferOnlyInCaseKeepEverySourceWhereNamesIgnoreCase) {
    std::string skipped;
    for (const char* mount : {"vcfuse", "exfat"}) {
        SCOPED_TRACE(mount);
        std::optional<vctest::VcFuse> fuse;
        std::optional<vctest::ExfatFuse> exfat;
        if (std::string(mount) == "vcfuse") {
            fuse.emplace("--ignore-case");
            output_ = fuse->path();
            if (output_.empty()) skipped += fuse->reason();
        } else {
            exfat.emplace();
            output_ = exfat->path();
            if (output_.empty()) skipped += "exFAT: " + exfat->reason();
        }
        if (output_.empty()) continue;
        Put("same_size.pdf", "A.pdf");
        Put("basic.pdf", "a.pdf");
        policy_ = vc::EXISTS_OVERWRITE;
        rec_.files.clear();
        Run({.deleteSource = true});
        ASSERT_EQ(rec_.files.size(), 2u);
        EXPECT_EQ(rec_.files[0].disposal, vc::Disposal::Deleted);
        EXPECT_EQ(rec_.files[1].disposal, vc::Disposal::Deleted);
        EXPECT_EQ(FilesUnder(in_), Names{});
        EXPECT_EQ(FilesUnder(output_), (Names{"A0001.jpg", "A0002.jpg", "A0003.jpg", "a0001(NEW001).jpg"}));
        ExpectJpeg(output_ + "A0001.jpg", "500 333");
        ExpectJpeg(output_ + "a0001(NEW001).jpg", "1020 1320");
        output_.clear();
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// A pass takes a file changed in the last seconds too: it waits until the file has settled,
// at an interval as well (a file that is still changing then waits for a later pass).
TEST_F(WatchRunTest, PassWaitsForAFileJustWritten) {
    stdfs::copy_file(PdfFixture("basic.pdf"), in_ + "a.pdf");
    Run({});
    EXPECT_EQ(FilesUnder(out_), Names{"a0001.jpg"});
    EXPECT_EQ(std::count(rec_.events.begin(), rec_.events.end(), "status 当前: 请添加更多支持文件到文件夹！"), 0);

    stdfs::copy_file(PdfFixture("basic.pdf"), in_ + "b.pdf");
    Run({.intervalMode = true}, 1);
    EXPECT_EQ(FilesUnder(in_), (Names{"_converted/a.pdf", "_converted/b.pdf"}));
    EXPECT_TRUE(Exists(out_ + "b0001.jpg"));
}

// Writes a fixture into path in pieces 400 ms apart (its first 8 bytes, then six more), as a
// slow copy does, setting the file's times after each piece as touched(path) says; the last
// piece is written about 2.4 s after the first.
class SlowWriter {
public:
    SlowWriter(const std::string& fixture, const std::string& path, std::function<void(const std::string&)> touched)
        : bytes_(ReadText(PdfFixture(fixture))), path_(path), touched_(std::move(touched)) {
        Write(0, 8);
        thread_ = std::thread([this] {
            const size_t piece = (bytes_.size() - 8 + 5) / 6;
            for (size_t at = 8; at < bytes_.size(); at += piece) {
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                Write(at, std::min(piece, bytes_.size() - at));
            }
            writing_ = false;
        });
    }
    ~SlowWriter() { thread_.join(); }
    bool Writing() const { return writing_; }

private:
    void Write(size_t at, size_t size) {
        std::ofstream(path_, std::ios::binary | std::ios::app)
            .write(bytes_.data() + at, static_cast<std::streamsize>(size));
        touched_(path_);
    }
    std::string bytes_, path_;
    std::function<void(const std::string&)> touched_;
    std::atomic<bool> writing_{true};
    std::thread thread_;
};

void SetModified(const std::string& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A file still being written is taken only once it is whole, whatever its modification time
// says: held back on every write (as some SMB clients do) its change time is recent, and far
// ahead of the clock (a camera's wrong clock; the year 2400; the largest time the file system
// stores, where a count of nanoseconds overflows) its stamp keeps changing. Once its stamp has
// held, a file dated ahead is taken all the same, also where the writer sets the change time
// too (exFAT). At an interval, meanwhile, the status line shows the file that waits.
TEST_F(WatchRunTest, FileStillBeingWrittenIsTakenOnlyWhole) {
    const time_t largest = std::numeric_limits<time_t>::max();  // stored as the file system's largest
    const time_t year2400 = 13569465600;
    auto heldBack = [](const std::string& path) { SetModified(path, std::time(nullptr) - 3600); };
    auto dayAhead = [](const std::string& path) { SetModified(path, std::time(nullptr) + 86400); };
    struct Case {
        const char* what;
        std::function<void(const std::string&)> touched;
        bool intervalMode;
        time_t dated;        // at least, when dated ahead
        bool exfat = false;  // written into exFAT through FUSE, where the writer sets every time
    } cases[] = {
        {"modification time held back, one pass", heldBack, false, 0},
        {"modification time held back, at an interval", heldBack, true, 0},
        {"dated in the year 2400, one pass", [=](const std::string& path) { SetModified(path, year2400); }, false,
         year2400},
        {"dated at the largest time stored, at an interval",
         [=](const std::string& path) { SetModified(path, largest); }, true, year2400},
        // There only the stamp that held between two looks tells that the file is whole.
        {"on exFAT, modification time held back, one pass", heldBack, false, 0, true},
        {"on exFAT, modification time held back, at an interval", heldBack, true, 0, true},
        {"on exFAT, dated a day ahead, one pass", dayAhead, false, 0, true},
        {"on exFAT, dated a day ahead, at an interval", dayAhead, true, 0, true},
    };
    std::optional<vctest::ExfatFuse> exfat;
    const std::string ext4 = in_;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.exfat && !exfat) {
            exfat.emplace();
            if (exfat->path().empty()) GTEST_SKIP() << "exFAT: " << exfat->reason();
        }
        in_ = c.exfat ? *exfat / "in/" : ext4;
        stdfs::remove_all(in_);
        stdfs::remove_all(out_);
        stdfs::remove_all(dir_ + "log/");
        stdfs::create_directories(in_);
        stdfs::create_directories(out_);
        rec_.files.clear();
        rec_.events.clear();
        bool takenWhileWriting = false;
        long long dated = 0;  // the modification time as stored
        {
            SlowWriter writer("same_size.pdf", in_ + "a.pdf", c.touched);
            struct stat st {};
            ASSERT_EQ(::stat((in_ + "a.pdf").c_str(), &st), 0);
            dated = st.st_mtim.tv_sec;
            engine_.afterPage = [&](int) { takenWhileWriting = takenWhileWriting || writer.Writing(); };
            rec_.stopWhen = [&] { return !rec_.files.empty(); };
            Run({.intervalMode = c.intervalMode}, 30, 1);
        }
        EXPECT_FALSE(takenWhileWriting);
        ASSERT_EQ(rec_.files.size(), 1u) << Log();
        EXPECT_EQ(rec_.files[0].status, vc::STATUS_DONE);
        EXPECT_EQ(FilesUnder(out_), (Names{"a0001.jpg", "a0002.jpg", "a0003.jpg"}));
        EXPECT_EQ(CountOf(Log(), "[状态]: 完成"), 1u) << Log();
        EXPECT_EQ(CountOf(Log(), "失败"), 0u) << Log();
        EXPECT_EQ(rec_.events.at(1), "status 当前: " + in_ + "a.pdf");
        EXPECT_EQ(std::count(rec_.events.begin(), rec_.events.end(), "status 当前: 请添加更多支持文件到文件夹！"), 0);
        if (c.dated) {
            EXPECT_GE(dated, c.dated);
        }
    }
    rec_.stopWhen = nullptr;
}

// A single pass waits only so long, in all, for files that keep changing (another user flips
// their modes again and again): once it has waited its limit, each of them is left where it is,
// the log and the status line say so, and the files after them are converted. The flipping
// ends as the first file is left: a limit of its own for each file would then see the others
// settle.
TEST_F(WatchRunTest, FilesThatKeepChangingAreLeftAndThePassGoesOn) {
    const Names flipped = {"a.pdf", "b.pdf", "c.pdf"};
    for (const std::string& name : flipped) Put("basic.pdf", name);
    Put("basic.pdf", "d.pdf");
    settleLimit_ = std::chrono::seconds(3);
    std::atomic<bool> done{false};
    rec_.onStatus = [&](const std::string& line) {
        if (line.ends_with(vc::kWatchStillChanging)) done = true;
    };
    std::thread flipper([&] {
        for (mode_t mode = 0644; !done; mode ^= 0020) {
            for (const std::string& name : flipped) ::chmod((in_ + name).c_str(), mode);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    Run({.deleteSource = true});
    done = true;
    flipper.join();
    rec_.onStatus = nullptr;
    EXPECT_EQ(FilesUnder(in_), flipped);
    EXPECT_EQ(FilesUnder(out_), Names{"d0001.jpg"});
    ASSERT_EQ(rec_.files.size(), 1u);
    for (const std::string& name : flipped) {
        EXPECT_NE(Log().find("[输入]: " + in_ + name + "\r\n[状态]: 留在原处（仍在变化）\r\n[时间]: "),
                  std::string::npos)
            << Log();
        EXPECT_EQ(
            std::count(rec_.events.begin(), rec_.events.end(), "status 当前: " + in_ + name + " 留在原处（仍在变化）"),
            1);
    }
}

// A run killed as it deleted a source leaves the source in a private folder of its own: the
// next pass puts it back under a free name and converts it, so that nothing is lost. Only a
// private folder of the run's user, as the run makes it (mode 0700, and marked as made to
// delete in), that is a minute old is emptied, never one that holds a page being written, one
// without the mark, nor a filing folder of the run's user that another user renamed so in a
// folder of his (also one made 0700, under umask 077); and the scan never enters one. On exFAT
// through FUSE, where every folder shows mode 0777, the folder is put back all the same.
TEST_F(WatchRunTest, SourceLeftInAPrivateFolderIsPutBack) {
    const bool secondUser = NoSecondUser(dir_).empty();
    struct Folder {
        const char* name;
        const char* holds;           // a file in it
        bool old;                    // a minute old
        bool stays;                  // its file stays there (else it is put back, or scanned, and converted)
        bool marked;                 // as the run marks the folder it deletes in
        mode_t renamedByNobody = 0;  // made as "_converted" (this mode) in nobody's folder n/, renamed so by him
    } folders[] = {
        {".vc0000000a.part", "a.pdf", true, false, true},
        {".vc0000000b.part", "b.pdf", false, true, true},   // its run may still be at work
        {".vc0000000c.part", "page", true, true, false},    // a page writer's
        {".VC0000000D.part", "d.pdf", true, false, false},  // an ordinary folder: scanned
        {".vc0000000f.part", "f.pdf", true, true, false},   // not made to delete in
        {"n/.vc0000000e.part", "e.pdf", true, true, false, 0755},
        {"m/.vc0000000e.part", "e.pdf", true, true, false, 0700},  // made under umask 077
    };
    std::optional<vctest::ExfatFuse> exfat;
    for (const bool onExfat : {false, true}) {
        SCOPED_TRACE(onExfat ? "exFAT" : "ext4");
        if (onExfat) {
            exfat.emplace();
            if (exfat->path().empty()) GTEST_SKIP() << "exFAT: " << exfat->reason();
            StartAfresh(*exfat / "in/");
        }
        Names stays;
        Put("basic.pdf", "a.pdf");  // the name is taken meanwhile
        for (const Folder& f : folders) {
            const std::string file = std::string(f.name) + "/" + f.holds;
            if (f.renamedByNobody != 0) {
                if (onExfat || !secondUser) continue;
                const std::string his = in_ + std::string(f.name).substr(0, 2);
                Put("basic.pdf", his.substr(in_.size()) + "_converted/" + f.holds);
                ::chmod((his + "_converted").c_str(), f.renamedByNobody);
                ASSERT_EQ(vctest::Shell("chown nobody:nogroup " + vctest::Quote(his) + " && echo ok"), "ok\n");
                ASSERT_EQ(vctest::AsNobody(his, "mv _converted .vc0000000e.part"), 0);
            } else {
                Put("basic.pdf", file);
                if (f.marked) WriteText(in_ + f.name + "/.vcdelete", "");
                ::chmod((in_ + f.name).c_str(), 0700);
            }
            if (f.old) SetPast(in_ + f.name);
            if (f.stays) stays.push_back(file);
            if (f.stays && f.marked) stays.push_back(std::string(f.name) + "/.vcdelete");
        }
        std::sort(stays.begin(), stays.end());
        Run({.subdir = true, .deleteSource = true});
        EXPECT_EQ(FilesUnder(out_), (Names{"a(NEW001)0001.jpg", "a0001.jpg", "d0001.jpg"}));
        EXPECT_EQ(FilesUnder(in_), stays);
    }
}

// A file that went after the scan found it (taken away, or moved by another program) is passed
// over without a word: no "失败", no line of its own.
TEST_F(WatchRunTest, FileThatWentSinceTheScanIsPassedOverQuietly) {
    for (bool intervalMode : {false, true}) {
        SCOPED_TRACE(intervalMode ? "at an interval" : "one pass");
        stdfs::remove_all(in_);
        stdfs::remove_all(dir_ + "log/");
        rec_.files.clear();
        engine_.calls = 0;
        Put("basic.pdf", "a.pdf");
        Put("basic.pdf", "b.pdf");
        engine_.afterPage = [&](int calls) {
            if (calls == 1) stdfs::remove(in_ + "b.pdf");  // as a.pdf is converted
        };
        Run({.intervalMode = intervalMode}, 2);
        ASSERT_EQ(rec_.files.size(), 1u);
        EXPECT_EQ(rec_.files[0].source, in_ + "a.pdf");
        EXPECT_EQ(CountOf(Log(), "b.pdf"), 0u) << Log();
        EXPECT_EQ(CountOf(Log(), "失败"), 0u) << Log();
    }
}

// An input folder that goes away during an interval watch (renamed, deleted, its drive
// unplugged) is not made again, nor anything on the way to it: the pass says that it is
// missing, and the first pass after its return converts again.
TEST_F(WatchRunTest, MissingInputFolderIsNotMadeAgain) {
    in_ = dir_ + "drive/scans/";
    const std::string drive = dir_ + "drive", away = dir_ + "away";
    Put("basic.pdf", "a.pdf");
    bool missing = false;
    rec_.onPass = [&](int passes) {
        if (passes == 1) {
            stdfs::rename(drive, away);
            stdfs::copy_file(PdfFixture("basic.pdf"), away + "/scans/b.pdf");
            SetPast(away + "/scans/b.pdf");
        } else if (passes == 2) {
            missing = !Exists(drive);
            if (!missing) stdfs::remove_all(drive);  // made again: out of the way for the rest
            stdfs::rename(away, drive);
        }
    };
    Run({.subdir = true, .intervalMode = true}, 3);
    EXPECT_TRUE(missing);
    EXPECT_EQ(FilesUnder(in_), (Names{"_converted/a.pdf", "_converted/b.pdf"}));
    EXPECT_EQ(FilesUnder(out_), (Names{"a0001.jpg", "b0001.jpg"}));
    const std::string status = "status 当前: ";
    EXPECT_EQ(rec_.events, (Names{"busy 1", status + in_ + "a.pdf", "pass 1", status + "您必须选择一个文件夹进行监视。",
                                  "pass 2", status + in_ + "b.pdf", "pass 3", "status ", "busy 0"}));
}

// A source name with control characters, line separators or bidirectional controls neither
// forges a log line nor breaks or turns round the status line: both show them as escapes. The
// file itself is converted as any other.
TEST_F(WatchRunTest, ControlCharactersOfANameAreEscaped) {
    const std::string name = "new\n[状态]: 完成 forged\r\t\x1b[0m\xc2\x85\u2028\u202efdp.exe\u2066";
    const std::string shown = "new\\n[状态]: 完成 forged\\r\\t\\x1b[0m\\x85\\u2028\\u202efdp.exe\\u2066";
    Put("basic.pdf", name + ".pdf");
    Run({.deleteSource = true});
    EXPECT_EQ(FilesUnder(out_), Names{name + "0001.jpg"});
    EXPECT_EQ(FilesUnder(in_), Names{});
    EXPECT_EQ(rec_.events.at(1), "status 当前: " + in_ + shown + ".pdf");

    int status = -1;
    const std::string log = vctest::Shell("iconv -f GBK -t UTF-8 " + vctest::Quote(dir_ + "log") + "/*.log", &status);
    ASSERT_EQ(status, 0);
    Names lines;
    for (size_t at = 0, end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(log.substr(at, end - at));
    ASSERT_EQ(lines.size(), 4u) << log;
    EXPECT_EQ(Names(lines.begin() + 1, lines.end()),
              (Names{"[输入]: " + in_ + shown + ".pdf", "[输出]: " + out_ + shown + "0001.jpg", "[状态]: 完成"}));
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\r'), 4);
}

// A stop while the pass waits for a file that is still being written ends the run, and
// nothing is converted.
TEST_F(WatchRunTest, StopWhileWaitingForAFileStillBeingWritten) {
    const std::string source = in_ + "a.pdf";
    stdfs::copy_file(PdfFixture("basic.pdf"), source);
    std::atomic<bool> shown{false}, done{false};
    rec_.onStatus = [&](const std::string& line) {
        if (line == "当前: " + source) shown = true;
    };
    // The file keeps changing until the run has ended.
    std::thread writer([&] {
        while (!done) {
            ::utimensat(AT_FDCWD, source.c_str(), nullptr, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    vc::WatchSetup setup = vc::MakeWatchSetup(in_, out_, {}, "5", policy_, job_, vc::kBuildEdition);
    const vc::Settings settings(dir_ + "none.ini");
    vc::WatchRun run({engine_, rec_, rec_, rec_, settings});
    ASSERT_TRUE(run.Start(setup));
    for (int i = 0; i < 1000 && !shown; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(shown);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(run.Running());
    run.RequestStop();
    run.Join();
    done = true;
    writer.join();
    EXPECT_FALSE(run.Running());
    EXPECT_TRUE(rec_.files.empty());
    EXPECT_EQ(FilesUnder(out_), Names{});
    EXPECT_TRUE(Exists(source));
    EXPECT_EQ(engine_.calls, 0);
}

// On FAT through fusefat every change in a folder is made in the folder's turn. Another process
// that keeps the turn of the watched folder holds no run up for long and breaks nothing:
// - with pages elsewhere, the folder is left as it was: its source is not deleted, no
//   "_converted" or "_failed" is made, nothing a killed run left there is put back, and the log
//   and the status line name the folder; once the turn is free the next run does all of it;
// - pages into the folder itself fail once the wait is over, the folder named, and the source
//   stays, neither filed nor left for good: once the turn is free the next run, or at an
//   interval the next pass, converts and deletes it;
// - a stop while a page waits ends the run at once, the source kept, nothing told of the
//   folder.
// fsck.fat then finds the file system whole.
TEST_F(WatchRunTest, TurnKeptByAnotherProcessOnFatHoldsUpNothingForLong) {
    vctest::FatFuse fat;
    if (fat.path().empty()) GTEST_SKIP() << "FAT: " << fat.reason();
    const vctest::TurnWaitFor limit(std::chrono::milliseconds(500));
    auto refused = [this] { return vc::FolderTurnRefused(in_); };

    // Pages elsewhere, at an interval: a source to delete and what a killed run left.
    StartAfresh(fat / "elsewhere/");
    Put("basic.pdf", "a.pdf");
    Put("basic.pdf", ".vc0000000a.part/b.pdf");
    WriteText(in_ + ".vc0000000a.part/.vcdelete", "");
    SetPast(in_ + ".vc0000000a.part");
    const Names before = FilesUnder(in_);
    {
        vctest::TurnHolder holder(in_);
        ASSERT_TRUE(holder.held());
        Run({.deleteSource = true, .intervalMode = true}, 1);
    }
    EXPECT_EQ(FilesUnder(in_), before);
    EXPECT_EQ(vctest::List(in_), (Names{".vc0000000a.part", "a.pdf"}));
    EXPECT_EQ(FilesUnder(out_), Names{"a0001.jpg"});
    EXPECT_NE(Log().find(refused()), std::string::npos) << Log();
    EXPECT_NE(std::find(rec_.events.begin(), rec_.events.end(), "status " + vc::WatchStatusLine(refused())),
              rec_.events.end());
    Run({.deleteSource = true, .intervalMode = true}, 1);
    EXPECT_EQ(FilesUnder(in_), Names{});
    EXPECT_EQ(vctest::List(in_), (Names{"_converted", "_failed"}));
    EXPECT_EQ(FilesUnder(out_), (Names{"a0001(NEW001).jpg", "a0001.jpg", "b0001.jpg"}));

    // Pages into a folder of their own in the watched folder itself, one pass.
    StartAfresh(fat / "itself/");
    output_ = in_;
    Put("basic.pdf", "a.pdf");
    {
        vctest::TurnHolder holder(in_);
        ASSERT_TRUE(holder.held());
        Run({.deleteSource = true, .folderPerPdf = true});
    }
    EXPECT_EQ(vctest::List(in_), Names{"a.pdf"});
    ASSERT_EQ(rec_.files.size(), 1u);
    EXPECT_EQ(rec_.files[0].status, vc::STATUS_FAILED);
    EXPECT_EQ(rec_.files[0].disposal, vc::Disposal::Left);
    EXPECT_NE(Log().find(refused()), std::string::npos) << Log();
    Run({.deleteSource = true, .folderPerPdf = true});
    EXPECT_EQ(FilesUnder(in_), Names{"a/a0001.jpg"});

    // At an interval, pages kept from their turn leave the source neither filed nor left for
    // good: once the turn is free, the next pass converts and deletes it.
    StartAfresh(fat / "later/");
    output_ = in_;
    Put("basic.pdf", "a.pdf");
    {
        std::optional<vctest::TurnHolder> holder(std::in_place, in_);
        ASSERT_TRUE(holder->held());
        rec_.onPass = [&](int) { holder.reset(); };
        Run({.deleteSource = true, .intervalMode = true}, 2);
        rec_.onPass = nullptr;
    }
    EXPECT_EQ(FilesUnder(in_), Names{"a0001.jpg"}) << Log();
    ASSERT_EQ(rec_.files.size(), 2u);
    EXPECT_EQ(rec_.files[0].disposal, vc::Disposal::Left);
    EXPECT_EQ(rec_.files[1].disposal, vc::Disposal::Deleted);

    // A stop while the page waits, however long the wait could be.
    StartAfresh(fat / "stopped/");
    output_ = in_;
    Put("basic.pdf", "a.pdf");
    {
        const vctest::TurnWaitFor forever(std::chrono::hours(1));
        vctest::TurnHolder holder(in_);
        ASSERT_TRUE(holder.held());
        std::atomic<bool> shown{false};
        rec_.onStatus = [&](const std::string& line) {
            if (line == vc::WatchStatusLine(in_ + "a.pdf")) shown = true;
        };
        vc::WatchSetup setup = vc::MakeWatchSetup(in_, in_, {.deleteSource = true}, "5", policy_, job_, edition_);
        const vc::Settings settings(dir_ + "none.ini");
        vc::WatchRun run({engine_, rec_, rec_, rec_, settings});
        ASSERT_TRUE(run.Start(setup));
        for (int i = 0; i < 1000 && !shown; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(shown);
        // Past the 2 s the pass waits for the file to settle: the run waits for the turn.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        run.RequestStop();
        run.Join();
        rec_.onStatus = nullptr;
    }
    EXPECT_EQ(FilesUnder(in_), Names{"a.pdf"});
    ASSERT_EQ(rec_.files.size(), 1u);
    EXPECT_EQ(rec_.files[0].status, vc::STATUS_ABORTED);
    output_.clear();
    EXPECT_EQ(fat.UnmountAndCheck(), "");
}

// In a drop folder that everyone may write to (sticky), another user who makes "_converted" or
// "_failed" first, as a folder of his or as a link, receives no one's sources: they stay where
// they are, the log and the status line say so, and later passes do not convert them again.
// Only a real folder (never a link) of the run's user, or of the owner of the folder that
// holds the source, takes them.
TEST_F(WatchRunTest, SharedDropFolderFilesSourcesOnlyIntoFoldersOfItsOwn) {
    const std::string why = NoSecondUser(dir_);
    if (!why.empty()) GTEST_SKIP() << why;
    struct Case {
        const char* folder;    // a drop folder in the watched one
        const char* asNobody;  // what nobody makes in it first
        const char* asRun;     // what the run's user makes in it first
        bool ofNobody;         // the drop folder is nobody's
        bool filed;            // the sources are moved
    } cases[] = {
        {"nobodys_folders", "mkdir _converted _failed", "", false, false},
        {"nobodys_links", "mkdir stash && ln -s stash _converted && ln -s stash _failed", "", false, false},
        {"own_links", "", "ln -s ../../own _converted && ln -s ../../own _failed", false, false},
        {"own_folders", "", "", false, true},
        {"owners_folders", "mkdir _converted _failed", "", true, true},
    };
    stdfs::create_directories(dir_ + "own");
    for (const Case& c : cases) {
        const std::string drop = in_ + c.folder + "/";
        ASSERT_EQ(::mkdir(drop.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(drop.c_str(), 01777), 0);
        if (c.ofNobody) {
            const struct passwd* nobody = ::getpwnam("nobody");
            ASSERT_EQ(::chown(drop.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        if (*c.asNobody) {
            ASSERT_EQ(vctest::AsNobody(drop, c.asNobody), 0);
        }
        if (*c.asRun) {
            int status = -1;
            vctest::Shell("cd " + vctest::Quote(drop) + " && " + c.asRun, &status);
            ASSERT_EQ(status, 0);
        }
        Put("basic.pdf", std::string(c.folder) + "/a.pdf");
        Put("notpdf.pdf", std::string(c.folder) + "/bad.pdf");
    }
    // The first pass converts, the second finds them still there.
    Run({.subdir = true, .intervalMode = true, .keepSubfolders = true}, 2);

    const std::string log = Log();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string drop = in_ + c.folder + "/";
        EXPECT_TRUE(Exists(out_ + c.folder + "/a0001.jpg"));
        ASSERT_TRUE(rec_.File(drop + "a.pdf") && rec_.File(drop + "bad.pdf"));
        for (const char* source : {"a.pdf", "bad.pdf"})
            EXPECT_EQ(CountOf(log, "[输入]: " + drop + source + "\r\n"), 1u) << source;
        if (c.filed) {
            EXPECT_EQ(FilesUnder(drop), (Names{"_converted/a.pdf", "_failed/bad.pdf"}));
            continue;
        }
        EXPECT_EQ(FilesUnder(drop), (Names{"a.pdf", "bad.pdf"}));
        EXPECT_TRUE(rec_.File(drop + "a.pdf")->movedTo.empty());
        EXPECT_TRUE(rec_.File(drop + "bad.pdf")->movedTo.empty());
        EXPECT_NE(log.find("[输出]: " + out_ + c.folder +
                           "/a0001.jpg\r\n[状态]: 完成\r\n[状态]: 留在原处（_converted 不可用）\r\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("[输入]: " + drop + "bad.pdf\r\n[状态]: 失败\r\n[状态]: 留在原处（_failed 不可用）\r\n"),
                  std::string::npos);
        for (const char* line : {"a.pdf 留在原处（_converted 不可用）", "bad.pdf 留在原处（_failed 不可用）"})
            EXPECT_EQ(std::count(rec_.events.begin(), rec_.events.end(), "status 当前: " + drop + line), 1) << line;
    }
    EXPECT_EQ(FilesUnder(dir_ + "own/"), Names{});
}

// A watched folder that another user replaced by a link (his link to a folder of the run's user
// here), in a shared folder or in a folder of his own on the way, is not used: nothing is
// converted, made or moved there, the status line says that the folder cannot be watched, and
// each pass looks again. The run's own link there is followed.
TEST_F(WatchRunTest, WatchedFolderReplacedByAnotherUsersLinkIsNotUsed) {
    const std::string why = NoSecondUser(dir_);
    if (!why.empty()) GTEST_SKIP() << why;
    const std::string shared = dir_ + "shared/", nobodys = dir_ + "drop/n/", kept = dir_ + "private/";
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    stdfs::create_directories(nobodys);
    const struct passwd* nobody = ::getpwnam("nobody");
    ASSERT_EQ(::chown(nobodys.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::mkdir(kept.c_str(), 0700), 0);
    stdfs::copy_file(PdfFixture("basic.pdf"), kept + "p.pdf");
    SetPast(kept + "p.pdf");
    struct Case {
        const char* what;
        std::string holder;  // the folder that holds the link "in"
        bool linkOfNobody;
        bool intervalMode;
    } cases[] = {
        {"nobody's link in a shared folder, one pass", shared, true, false},
        {"nobody's link in a shared folder, at an interval", shared, true, true},
        {"nobody's link in his own folder, one pass", nobodys, true, false},
        {"nobody's link in his own folder, at an interval", nobodys, true, true},
        {"the run's own link in a shared folder", shared, false, false},
        {"the run's own link in nobody's folder", nobodys, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stdfs::remove(c.holder + "in");
        stdfs::remove_all(out_);
        stdfs::remove_all(kept + "_converted");
        stdfs::remove_all(kept + "_failed");
        rec_.events.clear();
        input_ = c.holder + "in/";
        const std::string link = "ln -s " + vctest::Quote(kept) + " in";
        if (c.linkOfNobody) {
            ASSERT_EQ(vctest::AsNobody(c.holder, link), 0);
        } else {
            vctest::Shell("cd " + vctest::Quote(c.holder) + " && " + link);
        }
        Run({.subdir = true, .intervalMode = c.intervalMode}, 2);
        if (!c.linkOfNobody) {
            EXPECT_EQ(FilesUnder(out_), Names{"p0001.jpg"});
            continue;
        }
        EXPECT_FALSE(Exists(out_ + "p0001.jpg"));
        EXPECT_EQ(vctest::List(kept), Names{"p.pdf"});
        const std::string missing = "status 当前: 您必须选择一个文件夹进行监视。";
        EXPECT_EQ(rec_.events.at(1), missing);
        EXPECT_EQ(std::count(rec_.events.begin(), rec_.events.end(), missing), 1);
    }
}

// In a shared watched folder another user's links are not followed: a folder of his that he
// turns into a link to a folder of the run's user after the scan found a file in it, or his
// link to a file of the run's user, converts and deletes nothing of that user's. The run's own
// link is followed.
TEST_F(WatchRunTest, AnotherUsersLinksInTheTreeAreNotFollowed) {
    const std::string why = NoSecondUser(dir_);
    if (!why.empty()) GTEST_SKIP() << why;
    const std::string victim = dir_ + "victim/";
    ASSERT_EQ(::mkdir(victim.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(in_.c_str(), 01777), 0);
    struct Case {
        const char* what;
        bool intervalMode;
        const char* nobodysFile;  // made by nobody in in/n/ ("" for none), the watched file
        const char* swap;         // what nobody does in in/n/ once the scan found it ("" for nothing)
        const char* ownLink;      // made by the run's user in in/ ("" for none)
        Names out;                // the pages afterwards
    } cases[] = {
        {"folder swapped for a link, one pass", false, "s/x.pdf", "mv s s.away && ln -s {} s", "", {}},
        {"folder swapped for a link, at an interval", true, "s/x.pdf", "mv s s.away && ln -s {} s", "", {"x0001.jpg"}},
        {"his link to a file", false, "", "", "", {}},
        {"the run's own link to a file", false, "", "", "own.pdf", {"own0001.jpg", "own0002.jpg", "own0003.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* path : {"n", "own.pdf"}) stdfs::remove_all(in_ + path);
        stdfs::remove_all(out_);
        stdfs::create_directories(out_);
        // The run's user's three-page x.pdf and y.pdf that no one else may read.
        for (const char* name : {"x.pdf", "y.pdf"}) {
            stdfs::copy_file(PdfFixture("same_size.pdf"), victim + name, stdfs::copy_options::overwrite_existing);
            ASSERT_EQ(::chmod((victim + name).c_str(), 0600), 0);
            SetPast(victim + name);
        }
        const std::string n = in_ + "n/";
        ASSERT_EQ(::mkdir(n.c_str(), 0755), 0);
        if (*c.nobodysFile) Put("basic.pdf", std::string("n/") + c.nobodysFile);  // one page
        ASSERT_EQ(vctest::Shell("chown -R nobody:nogroup " + vctest::Quote(n) + " && echo ok"), "ok\n");
        if (!*c.nobodysFile) {
            ASSERT_EQ(vctest::AsNobody(n, vctest::WithPath("ln -s {} l.pdf", victim + "y.pdf")), 0);
        }
        if (*c.ownLink) stdfs::create_symlink(victim + "y.pdf", in_ + c.ownLink);
        std::atomic<bool> swapped{!*c.swap};
        rec_.onStatus = [&](const std::string& line) {
            if (!swapped && line.find("x.pdf") != std::string::npos) {
                swapped = true;
                EXPECT_EQ(vctest::AsNobody(n, vctest::WithPath(c.swap, victim)), 0);
            }
        };
        Run({.subdir = true, .deleteSource = true, .intervalMode = c.intervalMode}, 2);
        rec_.onStatus = nullptr;
        EXPECT_TRUE(swapped);
        EXPECT_EQ(FilesUnder(out_), c.out);
        EXPECT_EQ(vctest::List(victim), (Names{"x.pdf", "y.pdf"}));
        EXPECT_TRUE(ReadText(victim + "x.pdf") == ReadText(PdfFixture("same_size.pdf")));
    }
}

// Pages written into the watched tree (beside their sources, the folders kept) go only through
// folders opened under the link rule: another user who swaps a folder of his on the way for a
// link to a folder of the run's user once the first page is written fails the document's other
// pages, and nothing lands in the folder his link names, not even under the overwrite policy.
TEST_F(WatchRunTest, PagesInTheWatchedTreeNeverGoThroughAnotherUsersLink) {
    const std::string why = NoSecondUser(dir_);
    if (!why.empty()) GTEST_SKIP() << why;
    const std::string victim = dir_ + "victim/";
    ASSERT_EQ(::mkdir(victim.c_str(), 0700), 0);
    output_ = in_;
    for (const int policy : {vc::EXISTS_NEWNAME, vc::EXISTS_OVERWRITE}) {
        SCOPED_TRACE(policy);
        policy_ = policy;
        stdfs::remove_all(in_ + "n");
        WriteText(victim + "x0002.jpg", "the run's user's file");
        const std::string n = in_ + "n/";
        Put("same_size.pdf", "n/s/x.pdf");  // three pages
        ASSERT_EQ(vctest::Shell("chown -R nobody:nogroup " + vctest::Quote(n) + " && echo ok"), "ok\n");
        engine_.calls = 0;
        engine_.afterPage = [&](int calls) {
            if (calls == 1) {
                EXPECT_EQ(vctest::AsNobody(n, vctest::WithPath("mv s s.away && ln -s {} s", victim)), 0);
            }
        };
        Run({.subdir = true, .keepSubfolders = true});
        engine_.afterPage = nullptr;
        EXPECT_EQ(vctest::List(victim), Names{"x0002.jpg"});
        EXPECT_EQ(ReadText(victim + "x0002.jpg"), "the run's user's file");
        EXPECT_EQ(vctest::List(n + "s.away"), (Names{"x.pdf", "x0001.jpg"}));
        const vc::WatchFileResult* result = rec_.File(in_ + "n/s/x.pdf");
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->status, vc::STATUS_FAILED);
        rec_.files.clear();
    }
}

// An output folder inside the watched one gets no "_converted" or "_failed", nor does any folder
// below it, also where either folder is named through a link; the sources are filed as ever.
TEST_F(WatchRunTest, OutputFolderInsideTheWatchedOneGetsNoFilingFolders) {
    stdfs::create_directory_symlink(in_, dir_ + "inlink");
    stdfs::create_directories(in_ + "a/out");
    stdfs::create_directory_symlink(in_ + "a/out", dir_ + "outlink");
    struct Case {
        const char* what;
        std::string input, output, outFolder;  // outFolder: the output folder, not through a link
    } cases[] = {
        {"output inside input", in_, in_ + "a/out/", in_ + "a/out/"},
        {"input named through a link", dir_ + "inlink/", in_ + "a/out/", in_ + "a/out/"},
        {"output named through a link", in_, dir_ + "outlink/", in_ + "a/out/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stdfs::remove_all(in_ + "a/out/");
        stdfs::create_directories(in_ + "a/out/deep/er");  // folders below it, already there
        Put("basic.pdf", "x.pdf");
        Put("basic.pdf", "a/y.pdf");
        input_ = c.input;
        output_ = c.output;
        Run({.subdir = true, .intervalMode = true}, 2);
        Names filing;
        for (const auto& entry : stdfs::recursive_directory_iterator(c.outFolder)) {
            const std::string name = entry.path().filename().string();
            if (name == "_converted" || name == "_failed") filing.push_back(entry.path().string());
        }
        EXPECT_EQ(filing, Names{});
        EXPECT_EQ(FilesUnder(c.outFolder), (Names{"x0001.jpg", "y0001.jpg"}));
        EXPECT_TRUE(Exists(in_ + "_converted/x.pdf"));
        EXPECT_TRUE(Exists(in_ + "a/_converted/y.pdf"));
    }
}

// The scan lists every regular PDF file, also one just written: the run decides when to take it.
TEST(WatchScan, TakesRegularPdfFilesInNameOrder) {
    const vctest::ScratchDir scratch;
    const std::string& root = scratch.path();
    auto file = [&](const std::string& name) {
        stdfs::create_directories(stdfs::path(root + name).parent_path());
        WriteText(root + name, "%PDF");
    };
    file("b.pdf");
    file("A.PDF");
    file("c.pdf.txt");
    file("sub/d.pdf");
    file("_Converted/e.pdf");
    file("_FAILED/f.pdf");
    stdfs::create_directories(root + "g.pdf");
    ASSERT_EQ(::mkfifo((root + "fifo.pdf").c_str(), 0600), 0);
    stdfs::create_symlink(root + "b.pdf", root + "link.pdf");
    stdfs::create_directory_symlink(root + "sub", root + "subdirlink");

    vc::WatchScan scan;
    auto paths = [&](const vc::WatchScan& s) {
        Names names;
        for (const auto& entry : vc::WatchTree(root.substr(0, root.size() - 1)).Scan(s))
            names.push_back(entry.path.substr(root.size()));
        return names;
    };
    EXPECT_EQ(paths(scan), (Names{"A.PDF", "b.pdf", "link.pdf"}));
    EXPECT_FALSE(Exists(root + "_converted"));
    scan.subfolders = true;
    EXPECT_EQ(paths(scan), (Names{"A.PDF", "b.pdf", "link.pdf", "sub/d.pdf"}));
    scan.intervalMode = true;
    paths(scan);
    EXPECT_TRUE(Exists(root + "sub/_converted/") && Exists(root + "sub/_failed/"));
    // "_converted" and "_failed" go only into a folder that exists, never with the folders above.
    for (bool subfolders : {false, true}) {
        scan.subfolders = subfolders;
        EXPECT_TRUE(vc::WatchTree(root + "gone/in/").Scan(scan).empty());
        EXPECT_FALSE(Exists(root + "gone"));
    }
}

}  // namespace
