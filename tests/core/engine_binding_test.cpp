// The core against the real engine through EngineConverter: the open sequence on real
// documents, and the files written under the names the core planned, read back with the
// standard decoders.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "engineconverter.h"
#include "files.h"
#include "fsutil.h"
#include "namepattern.h"
#include "naming.h"
#include "pagerange.h"
#include "pathutil.h"
#include "runlog.h"
#include "settings.h"
#include "shell.h"

namespace {

using vctest::ReadText;
using Names = std::vector<std::string>;

using vctest::PdfFixture;
using vctest::Quote;
using vctest::Shell;

// The search resumes after each match, so matches never overlap: "aa" occurs once in "aaa".
size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Forwards to the real engine and notes the passwords of each open attempt.
class RecordingEngine : public vc::IConverter {
public:
    // Each attempt is noted as "owner/user", with "-" for a null pointer.
    Names opens;
    int Open(const char* path, const char* owner, const char* user) override {
        opens.push_back(std::string(owner ? owner : "-") + "/" + (user ? user : "-"));
        return real_.Open(path, owner, user);
    }
    int SetOption(HCONVERTER h, int code, const char* text, intptr_t value, void* data) override {
        return real_.SetOption(h, code, text, value, data);
    }
    int GetPageCount(HCONVERTER h) override { return real_.GetPageCount(h); }
    int ConvertPage(HCONVERTER h, int page) override { return real_.ConvertPage(h, page); }
    int ConvertPageAs(HCONVERTER h, int page, const char* name) override { return real_.ConvertPageAs(h, page, name); }
    int SetRgbShift(HCONVERTER h, int r, int g, int b) override { return real_.SetRgbShift(h, r, g, b); }
    int Close(HCONVERTER h) override { return real_.Close(h); }

private:
    vc::EngineConverter real_;
};

// OpenJobDocument first opens without passwords, then with the password as owner, then as user,
// and stops at the first success. Only a password error leads to a retry. An empty password is
// passed as "", which shows as "/-" rather than "-/-".
TEST(EngineOpen, PasswordRetryOnRealDocuments) {
    struct Case {
        const char* file;
        const char* password;
        int result;  // CONV_OK: a handle
        Names opens;
    } cases[] = {
        {"basic.pdf", "", CONV_OK, {"-/-"}},
        {"enc_aes256.pdf", "userpw", CONV_OK, {"-/-", "userpw/-", "-/userpw"}},
        {"enc_aes256.pdf", "ownerpw", CONV_OK, {"-/-", "ownerpw/-"}},
        {"enc_rc4_128.pdf", "userpw", CONV_OK, {"-/-", "userpw/-", "-/userpw"}},
        {"enc_owner_only.pdf", "", CONV_OK, {"-/-"}},
        {"enc_aes128.pdf", "wrong", CONV_ERR_PASSWORD, {"-/-", "wrong/-", "-/wrong"}},
        {"enc_aes128.pdf", "", CONV_ERR_PASSWORD, {"-/-", "/-", "-/"}},
        {"notpdf.pdf", "userpw", CONV_ERR_OPEN_FAILED, {"-/-"}},
        {"absent.pdf", "userpw", CONV_ERR_NO_FILE, {"-/-"}},
    };
    for (const Case& c : cases) {
        RecordingEngine engine;
        // On success the result is a handle of 1 or more; otherwise it is the error code.
        int handle = vc::OpenJobDocument(engine, PdfFixture(c.file), c.password);
        EXPECT_EQ(engine.opens, c.opens) << c.file << " " << c.password;
        if (c.result == CONV_OK) {
            ASSERT_GE(handle, 1) << c.file << " " << c.password;
            EXPECT_EQ(engine.GetPageCount(handle), 1) << c.file;
            EXPECT_EQ(engine.Close(handle), CONV_OK);
        } else {
            EXPECT_EQ(handle, c.result) << c.file << " " << c.password;
        }
    }
}

// One document of a file-list run: open, map the edition's type, send the job's options and
// (but in source mode) the output folder, build the page list, name and convert, close.
class EngineRunTest : public vctest::ScratchTest {
protected:
    // Each test gets a fresh settings file and its own copy of the PDF, so files written beside
    // the source stay in the scratch folder.
    void SetUp() override {
        ScratchTest::SetUp();
        settings.emplace(Path("Settings.ini"));
        out = Path("out/");
        std::filesystem::create_directory(Path("docs"));
        source = Path("docs/same_size.pdf");
        std::filesystem::copy_file(PdfFixture("same_size.pdf"), source);
    }

    // sendFolder false: source mode, where the engine's default folder is the PDF's.
    vc::NamingOutcome Convert(int edition, const std::string& folder, bool sendFolder = true) {
        vc::JobSettings job = vc::LoadJobDefaults(*settings, edition, vc::JobLoader::FileList);
        int handle = vc::OpenJobDocument(engine, source, job.password);
        EXPECT_GE(handle, 1);
        // A failed open returns an empty outcome, and nothing is converted or closed.
        if (handle < 1) return {};
        job.type = vc::MapEditionType(edition, job.type);
        vc::ApplyJobSettings(engine, handle, job);
        if (sendFolder) {
            // The folder chain is created before the engine is told to use it.
            vc::CPathUtil().CreateFolderChain(folder);
            engine.SetOption(handle, CONV_OPT_OUTPUT_FOLDER, folder.c_str(), 0, nullptr);
        }
        vc::DocumentNaming doc;
        doc.folder = folder;
        doc.sourcePath = source;
        // The page list comes from the selection, the custom text and the page count the engine
        // reports.
        doc.pages = vc::BuildPageList(job.selPages, job.pagecustom, engine.GetPageCount(handle));
        doc.policy = settings->GetInt("exists");
        vc::NamingOutcome outcome = vc::ConvertDocumentPages(engine, handle, job, doc, log, hooks);
        EXPECT_EQ(engine.Close(handle), CONV_OK);
        return outcome;
    }

    static Names Files(const std::string& folder) {
        Names names;
        if (!std::filesystem::exists(folder)) return names;
        // The names are sorted so that comparisons do not depend on directory order.
        for (auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    vc::EngineConverter engine;
    std::optional<vc::Settings> settings;
    vc::RunLog log;
    vc::NamingHooks hooks;
    std::string out, source;
};

// What djpeg reports of a JPEG: its frame type and size, and its density.
std::string JpegFacts(const std::string& path) {
    int status = 0;
    const std::string output = Shell("djpeg -verbose -outfile /dev/null " + Quote(path) + " 2>&1", &status);
    if (status != 0) return "djpeg failed: " + output;
    std::string facts;
    for (const char* key : {"density ", "Start Of Frame "}) {
        size_t at = output.find(key);
        if (at == std::string::npos) return "no " + std::string(key) + "in: " + output;
        facts += (facts.empty() ? "" : "; ") + output.substr(at, output.find('\n', at) - at);
    }
    return facts;
}

TEST_F(EngineRunTest, DefaultJpegJobWritesThePlannedNamesThenNewNames) {
    settings->SetInt("selPages", vc::PAGESEL_CUSTOM);
    settings->SetText("pagecustom", "3, 1");
    // "3, 1" gives two files numbered by position, 0001 and 0002.
    vc::NamingOutcome outcome = Convert(vc::kEditionJpeg, out);
    EXPECT_EQ(outcome.converted, 2);
    EXPECT_EQ(outcome.failed, 0);
    EXPECT_EQ(Files(out), (Names{"same_size0001.jpg", "same_size0002.jpg"}));
    // The log names the first and last files joined by " - ".
    EXPECT_EQ(log.Buffer(), "[输出]: " + out + "same_size0001 - same_size0002.jpg\r\n");
    // Positions, not page numbers: the first file is page 3 (200 x 100 pt), the second page 1.
    EXPECT_EQ(JpegFacts(out + "same_size0001.jpg"),
              "density 120x120  1; Start Of Frame 0xc2: width=333, height=167, components=3");
    EXPECT_EQ(JpegFacts(out + "same_size0002.jpg"),
              "density 120x120  1; Start Of Frame 0xc2: width=500, height=333, components=3");

    // The inode and modification time show later that the first files were left untouched, not
    // rewritten in place.
    struct stat before[2];
    const std::string first[2] = {out + "same_size0001.jpg", out + "same_size0002.jpg"};
    for (int i = 0; i < 2; ++i) ASSERT_EQ(::stat(first[i].c_str(), &before[i]), 0);
    const std::string bytes = ReadText(first[0]);

    // The same run again under the default policy, with the folder text as a hand-edited
    // settings file may hold it (no final '/'): the engine writes the new names beside the first.
    vc::RunLog again;
    std::swap(log, again);
    // Without a final '/' the log still shows the folder with one.
    outcome = Convert(vc::kEditionJpeg, out.substr(0, out.size() - 1));
    EXPECT_EQ(outcome.converted, 2);
    EXPECT_EQ(Files(out), (Names{"same_size0001(NEW001).jpg", "same_size0001.jpg", "same_size0002(NEW001).jpg",
                                 "same_size0002.jpg"}));
    EXPECT_EQ(log.Buffer(), "[输出]: " + out + "same_size0001 - same_size0002.jpg\r\n");
    // The same page gives the same bytes under the new name.
    EXPECT_TRUE(ReadText(out + "same_size0001(NEW001).jpg") == bytes);  // page 3 again
    for (int i = 0; i < 2; ++i) {
        struct stat after;
        ASSERT_EQ(::stat(first[i].c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before[i].st_ino) << first[i];
        EXPECT_EQ(after.st_mtim.tv_sec, before[i].st_mtim.tv_sec) << first[i];
        EXPECT_EQ(after.st_mtim.tv_nsec, before[i].st_mtim.tv_nsec) << first[i];
    }
}

// "3,1-2,3" lists pages 3, 1, 2, 3. The repeated page 3 is kept, so four pages go into one TIFF.
TEST_F(EngineRunTest, MultipageTiffJobWritesOneFileWithEveryListedPage) {
    settings->SetInt("multpage", 1);
    settings->SetInt("selPages", vc::PAGESEL_CUSTOM);
    settings->SetText("pagecustom", "3,1-2,3");
    vc::NamingOutcome outcome = Convert(vc::kEditionAll, out);
    EXPECT_EQ(outcome.converted, 4);
    EXPECT_EQ(Files(out), (Names{"same_size.tif"}));
    EXPECT_EQ(log.Buffer(), "[输出]: " + out + "same_size.tif\r\n");

    int status = 0;
    const std::string info = Shell("tiffinfo " + Quote(out + "same_size.tif") + " 2>&1", &status);
    ASSERT_EQ(status, 0) << info;
    EXPECT_EQ(CountOf(info, "TIFF Directory at offset"), 4u) << info;
    // The directories in the list's order: page 3, 1, 2, 3.
    std::vector<std::string> sizes;
    // One width and length line per directory, in file order. At 120 dpi a 200 x 100 pt page
    // becomes 333 x 167, and page 1 becomes 500 x 333.
    for (size_t at = info.find("Image Width: "); at != std::string::npos; at = info.find("Image Width: ", at + 1))
        sizes.push_back(info.substr(at, info.find('\n', at) - at));
    const std::string small = "Image Width: 333 Image Length: 167", large = "Image Width: 500 Image Length: 333";
    EXPECT_EQ(sizes, (Names{small, large, large, small}));
}

TEST_F(EngineRunTest, PatternJobWritesThePatternsNames) {
    // Counter 98 with "###" gives 098, 099 and then 100, still three digits.
    settings->SetInt("type", 3);  // PNG
    settings->SetInt("rename", 1);
    settings->SetText("pattern", "$F/v.###");
    settings->SetText("counter", "98");
    // Source mode: no folder is sent, and the files land beside the PDF.
    const std::string docs = vc::SplitPathParts(source).folder;
    vc::NamingOutcome outcome = Convert(vc::kEditionAll, docs, false);
    EXPECT_EQ(outcome.converted, 3);
    // As `vctool pattern same_size.pdf '$F/v.###' 98 3` prints them, with the type's extension.
    const Names names = {"same_size_v.098.png", "same_size_v.099.png", "same_size_v.100.png"};
    Names expected = {"same_size.pdf"};
    expected.insert(expected.end(), names.begin(), names.end());
    EXPECT_EQ(Files(docs), expected);
    // This log joins the first and last names with "-" and no spaces.
    EXPECT_EQ(log.Buffer(), "[输出]: " + docs + "same_size_v.098-same_size_v.100.png\r\n");
    for (const std::string& name : names) {
        int status = 0;
        const std::string check = Shell("pngcheck " + Quote(docs + name) + " 2>&1", &status);
        EXPECT_EQ(status, 0) << check;
    }
}

// Folder + "报告0001.jpg": the limit counts characters, as the engine does, not bytes.
TEST_F(EngineRunTest, LongPathsAtTheLimit) {
    std::filesystem::rename(source, Path("docs/报告.pdf"));
    source = Path("docs/报告.pdf");
    const size_t fileChars = 10;  // "报告0001.jpg"
    // A folder of `chars` characters under the scratch folder, in parts of 80 characters.
    auto folderOf = [&](size_t chars, const char* fill) {
        std::string folder = Path("");
        size_t have = vc::fs::CharCount(folder);
        while (have < chars) {
            size_t part = std::min<size_t>(80, chars - have - 1);
            for (size_t i = 0; i < part; ++i) folder += fill;
            folder += '/';
            have += part + 1;
        }
        return folder;
    };
    // The assertion below pins this folder plus the 10-character file name at 250 characters.
    // "over" is one character longer.
    const std::string fits = folderOf(vc::kMaxOutputPath - fileChars, "长");
    const std::string over = folderOf(vc::kMaxOutputPath - fileChars + 1, "超");
    ASSERT_EQ(vc::fs::CharCount(fits + "报告0001.jpg"), 250u);

    struct RecordingView : vc::IRowStatusView {
        Names shown;
        void SetStatusText(int, const std::string& text) override { shown.push_back(text); }
    } view;
    vc::RowStatus status(view, log);
    // The engine's too-long signal reaches the view through RowStatus, which also writes the
    // status line to the log.
    hooks.pathTooLong = [&] { status.SetRowStatus(0, vc::STATUS_PATHTOOLONG); };

    settings->SetInt("selPages", vc::PAGESEL_FIRST);
    vc::NamingOutcome outcome = Convert(vc::kEditionJpeg, over);
    EXPECT_TRUE(outcome.pathTooLong);
    EXPECT_EQ(outcome.converted + outcome.failed, 0);
    EXPECT_EQ(view.shown, (Names{"路径太长"}));
    // The planned output line is logged first, then the status line, and no file is written.
    EXPECT_EQ(log.Buffer(), "[输出]: " + over + "报告0001.jpg\r\n[状态]: 路径太长\r\n");
    EXPECT_EQ(Files(over), Names{});

    // 250 characters are written, and so is the new name of 258 the second time.
    view.shown.clear();
    // The second run writes 报告0001(NEW001).jpg, which is 258 characters long.
    for (int run = 0; run < 2; ++run) {
        outcome = Convert(vc::kEditionJpeg, fits);
        EXPECT_FALSE(outcome.pathTooLong);
        EXPECT_EQ(outcome.converted, 1);
    }
    EXPECT_EQ(Files(fits), (Names{"报告0001(NEW001).jpg", "报告0001.jpg"}));
    EXPECT_TRUE(view.shown.empty());
    int djpeg = 0;
    // Decoding the longer-named file proves it is a complete JPEG.
    Shell("djpeg -outfile /dev/null " + Quote(fits + "报告0001(NEW001).jpg") + " 2>&1", &djpeg);
    EXPECT_EQ(djpeg, 0);
}

}  // namespace
