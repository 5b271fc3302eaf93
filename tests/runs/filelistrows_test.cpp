// The rows of the file list without a window: which files become rows, the column texts and
// the output-name preview, re-applied settings, and the PDF files of a folder.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engineconverter.h"
#include "filelistrows.h"
#include "files.h"

namespace {

using vctest::RunDocs;
using Names = std::vector<std::string>;

// Each test builds its own fixture, so edits to defaults, such as the password loop below, end
// with the test.
class FileListRowsTest : public vctest::ScratchTest {
protected:
    vc::EngineConverter engine;
    // The defaults are the $F#### pattern, the colour text shown and 120 DPI on both axes.
    vc::JobSettings defaults = [] {
        vc::JobSettings d;
        d.pattern = "$F####";
        d.scolor = "高彩 (24位)";
        d.xdpi = d.ydpi = 120;
        return d;
    }();
};

TEST_F(FileListRowsTest, WhichFilesBecomeRows) {
    // MakeRow opens the file to count its pages. The row carries the defaults plus the path and
    // that count.
    std::optional<vc::JobSettings> row = vc::MakeRow(engine, RunDocs().a, defaults);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->path, RunDocs().a);
    EXPECT_EQ(row->pageCount, 3);
    EXPECT_EQ(row->pattern, "$F####");

    // Locked: added with -4, shown "限制" with an empty preview.
    row = vc::MakeRow(engine, RunDocs().enc, defaults);
    // A locked file still becomes a row, with CONV_ERR_PASSWORD in place of the count. It is shown
    // as 限制 with an empty preview.
    ASSERT_TRUE(row);
    EXPECT_EQ(row->pageCount, CONV_ERR_PASSWORD);
    EXPECT_EQ(vc::PageCountText(row->pageCount), "限制");
    EXPECT_EQ(vc::PreviewText(*row, vc::kBuildEdition), "");
    // The defaults' password as owner or user password opens it.
    for (const char* password : {"opw", "upw"}) {
        defaults.password = password;
        row = vc::MakeRow(engine, RunDocs().enc, defaults);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->pageCount, 3) << password;
    }

    // A file that is not a PDF, a missing file, a folder and a FIFO all give no row. For the FIFO,
    // MakeRow must return rather than block on opening it.
    EXPECT_FALSE(vc::MakeRow(engine, RunDocs().bad, defaults));
    EXPECT_FALSE(vc::MakeRow(engine, Path("missing.pdf"), defaults));
    EXPECT_FALSE(vc::MakeRow(engine, dir_, defaults));
    ASSERT_EQ(::mkfifo(Path("fifo.pdf").c_str(), 0600), 0);
    EXPECT_FALSE(vc::MakeRow(engine, Path("fifo.pdf"), defaults));  // never hangs
}

TEST_F(FileListRowsTest, ReappliedSettingsKeepThePathAndCountAgain) {
    const std::string enc = Copy(RunDocs().enc, "enc.pdf");
    vc::JobSettings row = *vc::MakeRow(engine, enc, defaults);
    row.processed = 1;
    vc::JobSettings edit = defaults;
    edit.path = "/elsewhere.pdf";
    edit.password = "upw";
    edit.selPages = vc::PAGESEL_ODD;
    // ReapplyRow takes the edit's settings but keeps the row's own path. It counts again with the
    // edit's password and clears processed to 0.
    vc::JobSettings applied = vc::ReapplyRow(engine, row, edit);
    EXPECT_EQ(applied.path, enc);
    EXPECT_EQ(applied.pageCount, 3);
    EXPECT_EQ(applied.processed, 0);
    EXPECT_EQ(applied.selPages, vc::PAGESEL_ODD);
    std::filesystem::remove(enc);
    // With the file gone the count is CONV_ERR_NO_FILE, which PageCountText shows as the bare
    // number.
    EXPECT_EQ(vc::ReapplyRow(engine, row, edit).pageCount, CONV_ERR_NO_FILE);
    EXPECT_EQ(vc::PageCountText(CONV_ERR_NO_FILE), "-2");
}

TEST_F(FileListRowsTest, RangeTextsAndPreview) {
    struct Case {
        int sel;
        const char* custom;
        int pages;
        int rename;
        const char* pattern;
        int counter;
        const char* range;
        const char* preview;
    } cases[] = {
        {0, "", 10, 0, "", 0, "所有页", "report0001~report0010.jpg"},
        {1, "", 10, 0, "", 0, "偶数页", "report0001~report0005.jpg"},
        {2, "", 10, 0, "", 0, "奇数页", "report0001~report0005.jpg"},
        {3, "", 10, 0, "", 0, "第一页", "report0001.jpg"},
        {4, "", 10, 0, "", 0, "最后一页", "report0001.jpg"},
        {0, "", 10, 1, "$F####", 0, "所有页", "report0000~report0009.jpg"},
        {0, "", 1, 0, "", 0, "所有页", "report0001~report0001.jpg"},
        {1, "", 1, 0, "", 0, "偶数页", ""},
        {2, "", 1, 0, "", 0, "奇数页", "report0001.jpg"},
        {2, "", 5, 0, "", 0, "奇数页", "report0001~report0003.jpg"},
        {5, "5-3", 10, 0, "", 0, "5-3", ""},
        {5, "2,2,9-", 10, 0, "", 0, "2,2,9-", "report0001~report0004.jpg"},
        {5, "7", 10, 0, "", 0, "7", "report0001.jpg"},
        {0, "", 3, 1, "img_##", 5, "所有页", "img_05~img_07.jpg"},
        {1, "", 1, 1, "img_##", 5, "偶数页", ""},
        {3, "", 3, 1, "$F_#", 9, "第一页", "report_9.jpg"},
        {5, "1,1", 3, 1, "", 0, "1,1", "report0000~report0001.jpg"},
    };
    // sel 0 to 5 are all, even, odd, first, last and custom pages. Without renaming, names number
    // from 0001 after the PDF's name. With renaming they start at counter: img_## with counter 5
    // and 3 pages gives img_05~img_07. "2,2,9-" on 10 pages is pages 2, 2, 9 and 10, four names.
    // "5-3" and even pages of a one-page file give no pages, so no preview.
    for (const Case& c : cases) {
        vc::JobSettings job = defaults;
        job.path = Path("report.pdf");
        job.selPages = c.sel;
        job.pagecustom = c.custom;
        job.pageCount = c.pages;
        job.rename = c.rename;
        job.pattern = c.pattern;
        job.counter = c.counter;
        job.type = 5;  // the edition writes JPG whatever the record holds
        // A selection with no range text shows "?".
        EXPECT_EQ(vc::RangeText(job).value_or("?"), c.range);
        EXPECT_EQ(vc::PreviewText(job, vc::kBuildEdition), c.preview) << c.sel << " " << c.custom << " " << c.pattern;
    }
    vc::JobSettings job = defaults;
    // Selection 9 is none of the known ones, so RangeText gives no value.
    job.selPages = 9;
    EXPECT_FALSE(vc::RangeText(job));
    // One multipage TIFF.
    job.path = Path("report.pdf");
    job.pageCount = 4;
    job.multpage = 1;
    job.selPages = 0;
    // A multipage TIFF is one file named after the PDF, while the same job with .jpg gets one name
    // per page.
    EXPECT_EQ(vc::PreviewOutputName(job, ".TIF"), "report.TIF");
    EXPECT_EQ(vc::PreviewOutputName(job, ".jpg"), "report0001~report0004.jpg");
}

// Only regular PDF files and links to them are listed, with the extension matched in any case. A
// .bak file, a folder named folder.pdf, a FIFO and a .txt file are left out.
TEST_F(FileListRowsTest, PdfFilesOfAFolder) {
    namespace fs = std::filesystem;
    for (const char* name : {"b.PDF", "a.pdf", "c.pdf.bak", "sub/d.pdf", "sub/inner/e.pdf", "sub2/f.pdf", "z/g.txt"}) {
        fs::create_directories(fs::path(Path(name)).parent_path());
        Copy(RunDocs().a, name);
    }
    fs::create_directory(Path("folder.pdf"));
    ASSERT_EQ(::symlink(dir_.c_str(), Path("sub/loop").c_str()), 0);  // a link back to the top
    ASSERT_EQ(::symlink(Path("a.pdf").c_str(), Path("sub2/link.pdf").c_str()), 0);
    ASSERT_EQ(::mkfifo(Path("pipe.pdf").c_str(), 0600), 0);

    EXPECT_EQ(vc::ListPdfFiles(Path(""), false), (Names{Path("a.pdf"), Path("b.PDF")}));
    // The folder given without its final '/' lists the same way. The recursion descends into sub,
    // sub/inner and sub2 but not through the loop link, so each file appears once, sorted.
    EXPECT_EQ(vc::ListPdfFiles(dir_.substr(0, dir_.size() - 1), true),
              (Names{Path("a.pdf"), Path("b.PDF"), Path("sub/d.pdf"), Path("sub/inner/e.pdf"), Path("sub2/f.pdf"),
                     Path("sub2/link.pdf")}));
    // A folder that does not exist gives an empty list.
    EXPECT_EQ(vc::ListPdfFiles(Path("none/"), true), Names{});
}

}  // namespace
