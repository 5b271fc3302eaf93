// Output naming: extensions and filters, the existing-file policy, the four naming modes.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <vector>

#include "fakeconverter.h"
#include "files.h"
#include "fsutil.h"
#include "naming.h"

namespace {

using vctest::FakeConverter;
using vctest::WriteText;
using Calls = std::vector<std::string>;

TEST(TypeTable, ExtensionsAndFilters) {
    struct Case {
        int index;
        const char* ext;
        const char* filter;
    } cases[] = {
        {0, ".bmp", "BMP文件(*.bmp)|*.bmp||"},      {2, ".jpg", "JPEG文件(*.jpg)|*.jpg||"},
        {5, ".tif", "TIFF文件(*.tif)|*.tif||"},     {19, ".emf", "WMD文件(*.emf)|*.emf||"},
        {35, ".palm", "PALM文件(*.palm)|*.palm||"}, {37, ".vicar", "VICAR文件(*.vicar)|*.vicar||"},
        {51, ".avs", "AVS文件(*.avs)|*.avs||"},
    };
    for (const Case& c : cases) {
        std::string ext;
        vc::GetTypeExtension(c.index, ext);
        EXPECT_EQ(ext, c.ext);
        EXPECT_EQ(vc::SaveAsFilter(c.index), c.filter);
    }
    // Every extension is the engine's, in lower case.
    for (int index = 0; index < CONV_TYPE_COUNT; ++index) {
        std::string ext, engine = std::string(".") + GetConvTypeExtension(index + 1);
        vc::GetTypeExtension(index, ext);
        for (char& ch : engine) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(ext, engine) << index;
    }
    for (int outside : {-1, 52}) {
        std::string ext = ".keep";
        vc::GetTypeExtension(outside, ext);
        EXPECT_EQ(ext, ".keep");
    }
}

struct ScriptedAsk : vc::IAskSaveAs {
    std::optional<std::string> answer;
    std::vector<std::string> asked;
    std::optional<std::string> AskSaveAs(const std::string& filter, const std::string& title) override {
        asked.push_back(title + " " + filter);
        return answer;
    }
};

class NamingTest : public vctest::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        out = Path("out/");
        std::filesystem::create_directory(out);
        engine.folder = out;
        WriteText(Path("report.pdf"), "%PDF");
        job.type = 2;  // JPG
        job.pattern = "$F####";
        job.scolor = "高彩 (24位)";
    }
    vc::NamingOutcome Run(std::vector<int> pages, int policy = vc::EXISTS_NEWNAME, vc::RunOutputs* outputs = nullptr) {
        vc::DocumentNaming doc;
        doc.folder = out;
        doc.sourcePath = Path("report.pdf");
        doc.pages = std::move(pages);
        doc.policy = policy;
        doc.outputs = outputs;
        return Convert(doc);
    }
    // One document on a fresh handle: every option at its default.
    vc::NamingOutcome Convert(const vc::DocumentNaming& doc, vc::RunLog* into = nullptr) {
        engine.option.clear();
        return vc::ConvertDocumentPages(engine, 1, job, doc, into ? *into : log, hooks);
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (auto& entry : std::filesystem::directory_iterator(out)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string out;
    FakeConverter engine;
    vc::JobSettings job;
    vc::RunLog log;
    vc::NamingHooks hooks;
};

TEST_F(NamingTest, MakeNewFileNameTakesTheFirstFreeNumber) {
    EXPECT_EQ(vc::MakeNewFileName(out + "report0001.jpg"), out + "report0001(NEW001).jpg");
    WriteText(out + "report0001(NEW001).jpg", "");
    EXPECT_EQ(vc::MakeNewFileName(out + "report0001.jpg"), out + "report0001(NEW002).jpg");
    EXPECT_EQ(vc::MakeNewFileName(out + "a.b.jpg"), out + "a.b(NEW001).jpg");
    EXPECT_EQ(vc::MakeNewFileName(out + "noext"), out + "noext(NEW001)");
    for (int n = 1; n <= 999; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "x(NEW%03d).jpg", n);
        WriteText(out + name, "");
    }
    EXPECT_EQ(vc::MakeNewFileName(out + "x.jpg"), out + "x(NEW1000).jpg");
}

// A folder or a dangling link at the planned name is taken too: the output gets a new name
// instead of replacing it.
TEST_F(NamingTest, AnyEntryAtThePlannedNameIsTaken) {
    const std::string folder = out + "scan0001.jpg";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::symlink((out + "gone.jpg").c_str(), (out + "scan0001(NEW001).jpg").c_str()), 0);
    EXPECT_EQ(vc::ResolveExistingOutput(folder, vc::EXISTS_NEWNAME, 2, nullptr), out + "scan0001(NEW002).jpg");
}

TEST_F(NamingTest, PoliciesForAnExistingFile) {
    const std::string planned = out + "report0001.jpg";
    EXPECT_EQ(vc::ResolveExistingOutput(planned, vc::EXISTS_NEWNAME, 2, nullptr), planned);  // nothing there
    WriteText(planned, "old");
    ScriptedAsk ask;
    struct Case {
        int policy;
        std::optional<std::string> answer;
        std::string result;
        bool asks;
    } cases[] = {
        {vc::EXISTS_OVERWRITE, {}, planned, false},
        {vc::EXISTS_NEWNAME, {}, out + "report0001(NEW001).jpg", false},
        {7, {}, out + "report0001(NEW001).jpg", false},
        {-1, {}, out + "report0001(NEW001).jpg", false},
        {vc::EXISTS_ASK, std::string("/elsewhere/picture.png"), "/elsewhere/picture.png", true},
        {vc::EXISTS_ASK, std::nullopt, out + "report0001(NEW001).jpg", true},  // cancelled
    };
    for (const Case& c : cases) {
        ask.asked.clear();
        ask.answer = c.answer;
        EXPECT_EQ(vc::ResolveExistingOutput(planned, c.policy, 2, &ask), c.result) << c.policy;
        EXPECT_EQ(ask.asked, c.asks ? Calls{"Vellumcast JPEG文件(*.jpg)|*.jpg||"} : Calls{}) << c.policy;
        // How the file is written: replacing only under the overwrite policy or as answered;
        // else from the planned name on, so that a name taken meanwhile is kept too.
        const vc::PageFile file = vc::ResolvePageFile(planned, c.policy, 2, &ask);
        EXPECT_EQ(file.replace, c.policy == vc::EXISTS_OVERWRITE || c.answer.has_value()) << c.policy;
        EXPECT_EQ(file.path, file.replace ? c.result : planned) << c.policy;
    }
}

TEST_F(NamingTest, ModesInOrder) {
    struct Case {
        int type, cmyk, multpage, rename;
        vc::NamingMode mode;
    } cases[] = {
        {5, 1, 1, 1, vc::NamingMode::ColourPlates}, {5, 0, 1, 1, vc::NamingMode::MultipageTiff},
        {2, 1, 1, 1, vc::NamingMode::Pattern},      {5, 0, 0, 1, vc::NamingMode::Pattern},
        {5, 0, 0, 0, vc::NamingMode::Default},      {2, 0, 0, 2, vc::NamingMode::Default},
    };
    for (const Case& c : cases) {
        vc::JobSettings j;
        j.type = c.type, j.cmyk = c.cmyk, j.multpage = c.multpage, j.rename = c.rename;
        EXPECT_EQ(vc::ChooseNamingMode(j), c.mode);
    }
}

TEST_F(NamingTest, DefaultNamingCountsPositionsInTheList) {
    std::vector<std::string> progress;
    hooks.progress = [&](int done, int total) {
        progress.push_back(std::to_string(done) + "/" + std::to_string(total));
    };
    vc::NamingOutcome outcome = Run({3, 5, 7});
    EXPECT_EQ(engine.calls, (Calls{"option 30 1", "page 3 as report0001.jpg", "page 5 as report0002.jpg",
                                   "page 7 as report0003.jpg"}));
    EXPECT_EQ(progress, (Calls{"1/3", "2/3", "3/3"}));
    EXPECT_EQ(outcome.converted, 3);
    EXPECT_EQ(log.Buffer(), "[输出]: " + out + "report0001 - report0003.jpg\r\n");

    // The same page twice gives two files; a second run finds them and takes new names, which
    // the engine picks as it puts each file in place (a name taken meanwhile is kept too).
    engine.calls.clear();
    Run({2, 2});
    EXPECT_EQ(engine.calls, (Calls{"option 30 1", "page 2 as report0001.jpg", "page 2 as report0002.jpg"}));
    EXPECT_EQ(Files(), (Calls{"report0001(NEW001).jpg", "report0001.jpg", "report0002(NEW001).jpg", "report0002.jpg",
                              "report0003.jpg"}));

    // The engine's own extension: VICAR in upper case, BMP for a type outside the table.
    engine.calls.clear();
    job.type = 37;
    Run({1});
    job.type = 60;
    Run({1});
    EXPECT_EQ(engine.calls,
              (Calls{"option 30 1", "page 1 as report0001.VICAR", "option 30 1", "page 1 as report0001.bmp"}));
    job.type = 2;

    vc::RunLog single;
    vc::DocumentNaming doc{out, Path("report.pdf"), {4}, vc::EXISTS_OVERWRITE};
    Convert(doc, &single);
    EXPECT_EQ(single.Buffer(), "[输出]: " + out + "report0001.jpg\r\n");
}

TEST_F(NamingTest, AskedNameKeepsOnlyItsNamePart) {
    WriteText(out + "report0001.jpg", "old");
    ScriptedAsk ask;
    hooks.ask = &ask;
    ask.answer = "/elsewhere/picture.png";
    Run({1}, vc::EXISTS_ASK);
    ask.answer.reset();
    Run({1}, vc::EXISTS_ASK);
    EXPECT_EQ(engine.calls, (Calls{"page 1 as picture.jpg", "option 30 1", "page 1 as report0001.jpg"}));
    EXPECT_EQ(vctest::ReadText(out + "report0001.jpg"), "old");
    EXPECT_EQ(vctest::ReadText(out + "report0001(NEW001).jpg"), "page 1");
}

TEST_F(NamingTest, PatternNaming) {
    job.rename = 1;
    job.pattern = "$F_##";
    job.counter = 9;
    Run({1, 2, 3});
    EXPECT_EQ(engine.calls,
              (Calls{"option 30 1", "page 1 as report_09.jpg", "page 2 as report_10.jpg", "page 3 as report_11.jpg"}));
    EXPECT_EQ(log.Buffer(), "[输出]: " + out + "report_09-report_11.jpg\r\n");

    // Without '#' under overwrite every page goes to one file: the last remains.
    engine.calls.clear();
    job.pattern = "same";
    Run({1, 2}, vc::EXISTS_OVERWRITE);
    EXPECT_EQ(engine.calls, (Calls{"page 1 as same.jpg", "page 2 as same.jpg"}));
    EXPECT_EQ(vctest::ReadText(out + "same.jpg"), "page 2");

    // A name ending in the extension reaches the engine with it, as the policy tested it.
    engine.calls.clear();
    job.pattern = "$F.jpg";
    Run({1});
    Run({1});
    EXPECT_EQ(engine.calls,
              (Calls{"option 30 1", "page 1 as report.jpg.jpg", "option 30 1", "page 1 as report.jpg.jpg"}));
    EXPECT_TRUE(vctest::Exists(out + "report.jpg(NEW001).jpg"));
}

TEST_F(NamingTest, MultipageTiff) {
    job.type = 5;
    job.multpage = 1;
    job.rename = 1;  // multipage wins
    WriteText(out + "report.tif", "old");
    Run({1, 2});
    EXPECT_EQ(engine.calls, (Calls{"option 11 1", "option 2 report", "option 30 1", "page 1", "page 2"}));
    EXPECT_EQ(log.Buffer(), "[输出]: " + out + "report.tif\r\n");
    // Under the overwrite policy it replaces the file, but never one of the same run: the file
    // that its document's close put in place.
    vc::RunOutputs outputs;
    auto baseName = [&] {
        for (const std::string& call : engine.calls)
            if (call.rfind("option 2 ", 0) == 0) return call;
        return std::string();
    };
    for (int i = 0; i < 2; ++i) {
        engine.calls.clear();
        vc::JobDocument document(engine, Path("report.pdf"), "");
        Run({1}, vc::EXISTS_OVERWRITE, &outputs);
        EXPECT_TRUE(vc::CloseDocument(document, &outputs));
        EXPECT_EQ(baseName(), i == 0 ? "option 2 report" : "option 2 report(NEW001)");
    }
    // Also when the folder is named through a link.
    ASSERT_EQ(::symlink(out.c_str(), Path("outlink").c_str()), 0);
    engine.calls.clear();
    Convert({Path("outlink/"), Path("report.pdf"), {1}, vc::EXISTS_OVERWRITE, &outputs});
    EXPECT_EQ(baseName(), "option 2 report(NEW002)");
}

TEST_F(NamingTest, ColourPlates) {
    job.type = 5;
    job.cmyk = 1;
    job.scolor = "256灰度 (8位)";
    WriteText(out + "report0001_c.tif", "old");
    Run({4, 6}, vc::EXISTS_NEWNAME);
    const Calls plates = {
        "shift 0,255,255",           "page 4 as report0001_c.tif", "shift 207,0,112", "page 4 as report0001_m.tif",
        "shift 255,255,0",           "page 4 as report0001_y.tif", "shift -1,-1,-1",  "option 12 1",
        "page 4 as report0001_k.tif"};
    Calls expected = {"option 20 1", "option 6 4"};
    expected.insert(expected.end(), plates.begin(), plates.end());
    expected.push_back("option 12 1");  // the job's own greyscale again before the next cyan plate
    for (std::string call : plates) {
        if (call.find("report0001") != std::string::npos) call.replace(call.find("report0001") + 9, 1, "2");
        if (call.find("page 4") == 0) call.replace(5, 1, "6");
        expected.push_back(call);
    }
    EXPECT_EQ(engine.calls, expected);
    EXPECT_EQ(Files().size(), 8u);  // the existing plate was replaced without a question
    EXPECT_EQ(vctest::ReadText(out + "report0001_c.tif"), "page 4");
    EXPECT_EQ(log.Buffer(), "[输出]: " + out + "report0001 - report0002.tif\r\n");

    engine.calls.clear();
    job.scolor = "高彩 (24位)";
    Run({1, 2});
    ASSERT_GT(engine.calls.size(), 11u);
    EXPECT_EQ(engine.calls[11], "option 12 0");
}

TEST_F(NamingTest, PathLengthLimit) {
    // folder + "report0001" + ".jpg" of exactly 250 characters is accepted, 251 refused.
    const size_t fixed = std::string("report0001.jpg").size();
    std::string base = out;
    std::string folder250 = base + std::string(250 - fixed - base.size() - 1, 'd') + "/";
    std::string folder251 = base + std::string(251 - fixed - base.size() - 1, 'e') + "/";
    std::filesystem::create_directories(folder250);
    ASSERT_EQ(vc::fs::CharCount(folder250 + "report0001.jpg"), 250u);
    EXPECT_FALSE(vc::OutputPathTooLong(folder250 + "report0001.jpg"));
    EXPECT_TRUE(vc::OutputPathTooLong(folder251 + "report0001.jpg"));
    EXPECT_FALSE(vc::OutputPathTooLong(std::string(244, 'x') + "设置.jpg"));  // characters, not bytes

    int refused = 0;
    hooks.pathTooLong = [&] { ++refused; };
    vc::DocumentNaming doc{folder251, Path("report.pdf"), {1, 2}, vc::EXISTS_NEWNAME};
    vc::NamingOutcome outcome = Convert(doc);
    EXPECT_TRUE(outcome.pathTooLong);
    EXPECT_EQ(refused, 1);  // the file-list run ends the document
    EXPECT_TRUE(engine.calls.empty());

    // A counter that grows a digit makes the last entry too long: the watched-folder rule
    // skips that page alone.
    hooks.longPath = vc::LongPathRule::SkipPage;
    refused = 0;
    job.rename = 1;
    job.pattern = "#";
    std::string folder = base + std::string(245 - base.size() - 1, 'f') + "/";  // room for "9.jpg", not "10.jpg"
    doc = {folder, Path("report.pdf"), {1, 2, 3}, vc::EXISTS_NEWNAME};
    job.counter = 8;
    engine.folder.clear();
    outcome = Convert(doc);
    EXPECT_EQ(engine.calls, (Calls{"option 30 1", "page 1 as 8.jpg", "page 2 as 9.jpg"}));
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(outcome.converted, 2);

    // Multipage: the document is refused and nothing is converted.
    engine.calls.clear();
    job.type = 5;
    job.multpage = 1;
    std::string longFolder = base + std::string(245 - base.size(), 'm') + "/";  // + "report.tif" > 250
    doc = {longFolder, Path("report.pdf"), {1}, vc::EXISTS_NEWNAME};
    outcome = Convert(doc);
    EXPECT_TRUE(outcome.pathTooLong);
    EXPECT_EQ(engine.calls, (Calls{"option 11 1"}));
}

// Under the overwrite policy a file from before the run is replaced, but a page never replaces
// one that the same run wrote (in this document or an earlier one): it takes the next free
// "(NEW%03d)" name. Colour plates, which always replace, follow the same rule.
TEST_F(NamingTest, OverwriteNeverReplacesTheRunsOwnFiles) {
    WriteText(out + "same.jpg", "old");
    job.rename = 1;
    job.pattern = "same";
    vc::RunOutputs outputs;
    Run({1, 2}, vc::EXISTS_OVERWRITE, &outputs);
    Run({3}, vc::EXISTS_OVERWRITE, &outputs);
    EXPECT_EQ(engine.calls, (Calls{"option 32 0 data", "page 1 as same.jpg", "page 2 as same(NEW001).jpg",
                                   "option 32 0 data", "page 3 as same(NEW002).jpg"}));
    EXPECT_EQ(vctest::ReadText(out + "same.jpg"), "page 1");

    job.rename = 0;
    job.type = 5;
    job.cmyk = 1;
    WriteText(out + "report0001_k.tif", "old");
    engine.calls.clear();
    Run({1}, vc::EXISTS_NEWNAME, &outputs);
    Run({2}, vc::EXISTS_NEWNAME, &outputs);
    Calls pages;
    for (const std::string& call : engine.calls)
        if (call.rfind("page", 0) == 0) pages.push_back(call);
    EXPECT_EQ(pages, (Calls{"page 1 as report0001_c.tif", "page 1 as report0001_m.tif", "page 1 as report0001_y.tif",
                            "page 1 as report0001_k.tif", "page 2 as report0001_c(NEW001).tif",
                            "page 2 as report0001_m(NEW001).tif", "page 2 as report0001_y(NEW001).tif",
                            "page 2 as report0001_k(NEW001).tif"}));
    EXPECT_EQ(vctest::ReadText(out + "report0001_k.tif"), "page 1");
}

// The run knows its own files by identity, not by the spelling of their path: a page planned
// through a link to the output folder, at a link to one of its files, or at a second hard
// link of one is not replaced. What it knows is the file the engine put in place, not what the
// name leads to just after: a file that another writer put at a page's name at once is not
// the run's own under a second name of his.
TEST_F(NamingTest, OwnFilesAreKnownWhateverNameLeadsToThem) {
    job.rename = 1;
    job.pattern = "one";
    vc::RunOutputs outputs;
    Run({1}, vc::EXISTS_OVERWRITE, &outputs);
    ASSERT_EQ(::symlink(out.c_str(), Path("outlink").c_str()), 0);
    ASSERT_EQ(::symlink("one.jpg", (out + "two.jpg").c_str()), 0);
    ASSERT_EQ(::link((out + "one.jpg").c_str(), (out + "three.jpg").c_str()), 0);
    engine.afterPlaced = [&](const std::string& path) {
        std::filesystem::rename(path, out + "moved.jpg");
        WriteText(path, "his file");
        std::filesystem::create_hard_link(path, out + "his.jpg");
    };
    job.pattern = "four";
    Run({1}, vc::EXISTS_OVERWRITE, &outputs);
    engine.afterPlaced = nullptr;
    struct Case {
        std::string folder, pattern, written;
    } cases[] = {
        {Path("outlink/"), "one", "one(NEW001).jpg"},
        {out, "two", "two(NEW001).jpg"},
        {out, "three", "three(NEW001).jpg"},
        {out, "his", "his.jpg"},
    };
    for (const Case& c : cases) {
        engine.calls.clear();
        job.pattern = c.pattern;
        Convert({c.folder, Path("report.pdf"), {2}, vc::EXISTS_OVERWRITE, &outputs});
        EXPECT_EQ(engine.calls, (Calls{"option 32 0 data", "page 2 as " + c.written}));
    }
    EXPECT_EQ(vctest::ReadText(out + "one.jpg"), "page 1");
}

TEST(SafeFolderName, OnlyDotNamesChange) {
    EXPECT_EQ(vc::SafeFolderName("."), "_");
    EXPECT_EQ(vc::SafeFolderName(".."), "__");
    for (const char* kept : {"...", ".a", "a.", "", "x"}) EXPECT_EQ(vc::SafeFolderName(kept), kept);
}

TEST_F(NamingTest, StopAndFailedPages) {
    int polls = 0;
    hooks.stopRequested = [&] { return ++polls > 2; };
    vc::NamingOutcome outcome = Run({1, 2, 3, 4});
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(engine.calls.size(), 3u);  // the option, then two pages

    hooks.stopRequested = nullptr;
    engine.pageResult = CONV_ERR_WRITE;
    engine.calls.clear();
    outcome = Run({1, 2});
    EXPECT_EQ(outcome.failed, 2);
    EXPECT_EQ(outcome.converted, 0);
    EXPECT_EQ(engine.calls.size(), 3u);  // a failed page does not end the document
}

}  // namespace
