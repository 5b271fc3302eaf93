// The handle interface and the conversion context behind it: opening, handles, options,
// naming, page range, callbacks, write failures, the memory guard and the multipage file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "conv.h"
#include "convcontext.h"
#include "files.h"
#include "fsutil.h"
#include "images.h"
#include "shell.h"

using vctest::ScratchDir;

namespace {

const std::string kFixtures = vctest::PdfFixture("");

// One open handle, closed when it goes.
class Handle {
public:
    explicit Handle(const std::string& pdf, const char* owner = nullptr, const char* user = nullptr)
        : h(ConvOpen(pdf.c_str(), owner, user)) {}
    ~Handle() {
        if (h >= 1) ConvClose(h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    int Set(int code, intptr_t value) { return ConvSetOption(h, code, nullptr, value, nullptr); }
    int Set(int code, const std::string& text) { return ConvSetOption(h, code, text.c_str(), 0, nullptr); }
    int Close() {
        int result = ConvClose(h);
        h = 0;
        return result;
    }

    HCONVERTER h;
};

// Generated documents shared by the tests of this file.
class Docs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        docs = new ScratchDir;
        vctest::MakePdf(Doc("report.pdf"), {"200x150", "100x80", "60x90", "300x200"});
        vctest::MakePdf(Doc("small.pdf"), {"36x36"});
        vctest::MakePdf(Doc("twelve.pdf"), std::vector<std::string>(12, "50x40"));
        vctest::MakePdf(Doc("absurd.pdf"), {"900000x900000"});
    }
    static void TearDownTestSuite() { delete docs; }
    static std::string Doc(const std::string& name) { return docs->path() + name; }

    static inline ScratchDir* docs = nullptr;
    ScratchDir dir;
};

extern "C" int vc_c_api_run(const char* pdf, const char* folder);

int gQueries = 0;
int gQueryAnswer = 0;
std::vector<int> gNotices;
int Query() {
    ++gQueries;
    return gQueryAnswer;
}
void Notify(int value) { gNotices.push_back(value); }

}  // namespace

TEST_F(Docs, OpenResults) {
    ::mkfifo((dir / "fifo.pdf").c_str(), 0600);
    // A copy of a real document 260 characters from the root is refused; one 259 characters
    // away, in Chinese folders (far more than 259 bytes), opens.
    auto placeCopy = [&](const std::string& folder) {
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(Doc("report.pdf"), folder + "report.pdf");
        return folder + "report.pdf";
    };
    auto deepFolder = [&](const std::string& unit, size_t chars) {
        std::string folder = dir.path();
        size_t count = vc::fs::CharCount(folder);
        for (size_t segment = 0; count < chars; ++segment) {
            if (segment % 40 == 39 || count + 1 == chars) {
                folder += "/";
            } else {
                folder += unit;
            }
            ++count;
        }
        return folder;
    };
    const size_t name = std::string("report.pdf").size();
    const std::string tooLong = placeCopy(deepFolder("x", 260 - name));
    const std::string longest = placeCopy(deepFolder("页", 259 - name));
    ASSERT_EQ(vc::fs::CharCount(tooLong), 260u);
    ASSERT_EQ(vc::fs::CharCount(longest), 259u);
    struct Case {
        std::string path;
        const char* owner;
        const char* user;
        int expected;  // 1: a handle
    } cases[] = {
        {Doc("report.pdf"), nullptr, nullptr, 1},
        {dir / "missing.pdf", nullptr, nullptr, CONV_ERR_NO_FILE},
        {dir.path(), nullptr, nullptr, CONV_ERR_NO_FILE},
        {dir / "fifo.pdf", nullptr, nullptr, CONV_ERR_NO_FILE},
        {tooLong, nullptr, nullptr, CONV_ERR_NO_FILE},
        {longest, nullptr, nullptr, 1},
        {kFixtures + "notpdf.pdf", nullptr, nullptr, CONV_ERR_OPEN_FAILED},
        {kFixtures + "empty.pdf", nullptr, nullptr, CONV_ERR_OPEN_FAILED},
        {kFixtures + "enc_aes256.pdf", nullptr, nullptr, CONV_ERR_PASSWORD},
        {kFixtures + "enc_aes256.pdf", "", "", CONV_ERR_PASSWORD},
        {kFixtures + "enc_aes256.pdf", "wrong", "wrong", CONV_ERR_PASSWORD},
        {kFixtures + "enc_aes256.pdf", nullptr, "userpw", 1},
        {kFixtures + "enc_aes256.pdf", "ownerpw", nullptr, 1},
        {kFixtures + "enc_rc4_128.pdf", nullptr, "userpw", 1},
        {kFixtures + "enc_owner_only.pdf", nullptr, nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int h = ConvOpen(c.path.c_str(), c.owner, c.user);
        if (c.expected == 1) {
            ASSERT_GE(h, 1);
            EXPECT_GE(ConvGetPageCount(h), 1);
            EXPECT_EQ(ConvClose(h), CONV_OK);
            EXPECT_EQ(ConvClose(h), CONV_ERR_NULL_HANDLE);  // closed
        } else {
            EXPECT_EQ(h, c.expected);
        }
    }
    EXPECT_EQ(ConvOpen(nullptr, nullptr, nullptr), CONV_ERR_NO_FILE);
}

TEST_F(Docs, UnknownAndClosedHandles) {
    Handle closed(Doc("small.pdf"));
    ASSERT_GE(closed.h, 1);
    int stale = closed.h;
    EXPECT_EQ(closed.Close(), CONV_OK);
    Handle live(Doc("small.pdf"));
    EXPECT_NE(live.h, stale);  // a closed id is not handed out again at once
    for (int h : {0, -1, stale, 999999}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(ConvSetOption(h, CONV_OPT_ZOOM, nullptr, 100, nullptr), CONV_ERR_NULL_HANDLE);
        EXPECT_EQ(ConvGetPageCount(h), CONV_ERR_NULL_HANDLE);
        EXPECT_EQ(ConvConvertPage(h, 1), CONV_ERR_NULL_HANDLE);
        EXPECT_EQ(ConvConvertPageAs(h, 1, "x"), CONV_ERR_NULL_HANDLE);
        EXPECT_EQ(ConvSetRgbShift(h, 0, 0, 0), CONV_ERR_NULL_HANDLE);
        EXPECT_EQ(ConvClose(h), CONV_ERR_NULL_HANDLE);
    }
    EXPECT_EQ(ConvGetPageCount(live.h), 1);
}

TEST_F(Docs, OptionCodes) {
    Handle h(Doc("small.pdf"));
    for (int code : {0, 17, 95, -1, 21, 41, 90, 94}) EXPECT_EQ(h.Set(code, 1), CONV_ERR_BAD_OPTION) << code;
    for (int code : {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20, 30, 31, 32, 40, 93})
        EXPECT_EQ(h.Set(code, 1), CONV_OK) << code;
    EXPECT_EQ(h.Set(CONV_OPT_OUTPUT_FOLDER, dir.path()), CONV_OK);
    EXPECT_EQ(h.Set(CONV_OPT_BASE_NAME, "b"), CONV_OK);
    EXPECT_EQ(ConvSetOption(h.h, CONV_OPT_ABORT_QUERY, nullptr, 0, nullptr), CONV_OK);    // ignored
    EXPECT_EQ(ConvSetOption(h.h, CONV_OPT_ABORT_NOTIFY, nullptr, 0, nullptr), CONV_OK);   // ignored
    EXPECT_EQ(ConvSetOption(h.h, CONV_OPT_OUTPUT_FOLDER, nullptr, 0, nullptr), CONV_OK);  // ignored
}

TEST_F(Docs, ThousandFailedOpensUseNoMoreMemoryThanOne) {
    const std::string bad = kFixtures + "notpdf.pdf";
    const std::string locked = kFixtures + "enc_rc4_128.pdf";
    for (int i = 0; i < 20; ++i) ConvOpen(bad.c_str(), nullptr, nullptr);
    long before = vctest::RssKb();
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(ConvOpen(bad.c_str(), nullptr, nullptr), CONV_ERR_OPEN_FAILED);
        ASSERT_EQ(ConvOpen(locked.c_str(), nullptr, nullptr), CONV_ERR_PASSWORD);
    }
    long after = vctest::RssKb();
    EXPECT_LT(after - before, 1024) << "KiB grown over 2000 failed opens";
}

// Options as the written file shows them. The page is 36 x 36 points.
TEST_F(Docs, OptionBoundsShowInTheOutput) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, intptr_t>> options;
        std::string file;      // the one file written into the output folder
        std::string identity;  // "FORMAT WxH"
    } cases[] = {
        {"defaults: TIFF at 120 DPI", {}, "small00001.tif", "TIFF 60x60"},
        {"zoom 5 is 10", {{CONV_OPT_ZOOM, 5}}, "small00001.tif", "TIFF 6x6"},
        {"zoom 500 is 200", {{CONV_OPT_ZOOM, 500}}, "small00001.tif", "TIFF 120x120"},
        {"DPI 50 is 72, 2400 is 1200", {{CONV_OPT_XDPI, 50}, {CONV_OPT_YDPI, 2400}}, "small00001.tif", "TIFF 36x600"},
        {"type 0 is BMP", {{CONV_OPT_IMAGE_TYPE, 0}}, "small00001.bmp", "BMP3 60x60"},
        {"type 53 is BMP", {{CONV_OPT_IMAGE_TYPE, 53}}, "small00001.bmp", "BMP3 60x60"},
        {"type -1 is BMP", {{CONV_OPT_IMAGE_TYPE, -1}}, "small00001.bmp", "BMP3 60x60"},
        {"width 0 and -5 keep 800",
         {{CONV_OPT_WIDTH, 800}, {CONV_OPT_WIDTH, 0}, {CONV_OPT_WIDTH, -5}, {CONV_OPT_HEIGHT, 600}},
         "small00001.tif",
         "TIFF 800x600"},
        {"a custom size needs both", {{CONV_OPT_WIDTH, 800}}, "small00001.tif", "TIFF 60x60"},
        {"multipage 7 is on", {{CONV_OPT_MULTIPAGE, 7}}, "small.tif", "TIFF 60x60"},
        {"option values wider than int", {{CONV_OPT_ZOOM, intptr_t{1} << 40}}, "small00001.tif", "TIFF 120x120"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir out;
        Handle h(Doc("small.pdf"));
        h.Set(CONV_OPT_OUTPUT_FOLDER, out.path());
        for (auto [code, value] : c.options) EXPECT_EQ(h.Set(code, value), CONV_OK);
        EXPECT_EQ(ConvConvertPage(h.h, 1), CONV_OK);
        EXPECT_EQ(h.Close(), CONV_OK);
        EXPECT_EQ(vctest::List(out.path()), std::vector<std::string>{c.file});
        EXPECT_EQ(vctest::Identify(out / c.file), c.identity);
    }
}

TEST_F(Docs, GrayscaleFlagIsStoredAsOne) {
    Handle h(Doc("small.pdf"));
    h.Set(CONV_OPT_OUTPUT_FOLDER, dir.path());
    h.Set(CONV_OPT_IMAGE_TYPE, CONV_TYPE_JPG);
    h.Set(CONV_OPT_GRAYSCALE, 9);
    EXPECT_EQ(ConvConvertPage(h.h, 1), CONV_OK);
    EXPECT_EQ(vctest::Shell("identify-im6.q16 -format %[colorspace] " + vctest::Quote(dir / "small00001.jpg")), "Gray");
}

TEST_F(Docs, OutputNames) {
    struct Case {
        const char* what;
        std::string pdf;
        int type;
        bool multipage;
        std::string folder;  // below the scratch folder; "" leaves the PDF's own folder
        std::string base;    // "" leaves the PDF's name
        int page;
        const char* name;      // for ConvConvertPageAs; null: ConvConvertPage
        std::string expected;  // below the scratch folder, or the PDF's folder
    } cases[] = {
        {"defaults", "report.pdf", CONV_TYPE_TIF, false, "", "", 3, nullptr, "report00003.tif"},
        {"folder made, base name", "twelve.pdf", CONV_TYPE_JPG, false, "out/deeper/", "r", 12, nullptr,
         "out/deeper/r00012.jpg"},
        {"folder without separator", "report.pdf", CONV_TYPE_PNG, false, "plain", "", 2, nullptr,
         "plain/report00002.png"},
        {"name with the type's extension", "report.pdf", CONV_TYPE_JPG, false, "o/", "", 1, "scan.JPG", "o/scan.JPG"},
        {"name with another extension", "report.pdf", CONV_TYPE_JPG, false, "o/", "", 1, "scan.png", "o/scan.png.jpg"},
        {"name without extension", "report.pdf", CONV_TYPE_JPG, false, "o/", "", 1, "scan", "o/scan.jpg"},
        {"upper-case extension of the type", "report.pdf", CONV_TYPE_VICAR, false, "o/", "", 1, "v.vicar", "o/v.vicar"},
        {"multipage ignores the name", "report.pdf", CONV_TYPE_TIF, true, "o/", "all", 2, "scan", "o/all.tif"},
        {"null name", "report.pdf", CONV_TYPE_BMP, false, "o/", "", 4, nullptr, "o/report00004.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir work;
        std::string pdf = work / c.pdf;
        ASSERT_EQ(std::system(("cp " + vctest::Quote(Doc(c.pdf)) + " " + vctest::Quote(pdf)).c_str()), 0);
        Handle h(pdf);
        ASSERT_GE(h.h, 1);
        h.Set(CONV_OPT_IMAGE_TYPE, c.type);
        h.Set(CONV_OPT_MULTIPAGE, c.multipage);
        if (!c.folder.empty()) h.Set(CONV_OPT_OUTPUT_FOLDER, work / c.folder);
        if (!c.base.empty()) h.Set(CONV_OPT_BASE_NAME, c.base);
        int result = c.name ? ConvConvertPageAs(h.h, c.page, c.name) : ConvConvertPage(h.h, c.page);
        if (c.type == CONV_TYPE_VICAR) {
            EXPECT_EQ(result, CONV_ERR_WRITE);  // no external library loaded: nothing written
            continue;
        }
        EXPECT_EQ(result, CONV_OK);
        h.Close();
        EXPECT_TRUE(vctest::FileSize(work / c.expected) > 0) << c.expected;
    }
}

TEST_F(Docs, PagesOutsideTheDocumentWriteNothing) {
    Handle h(Doc("report.pdf"));
    ASSERT_EQ(ConvGetPageCount(h.h), 4);
    h.Set(CONV_OPT_OUTPUT_FOLDER, dir / "out/");
    for (int page : {0, -1, 5, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(ConvConvertPage(h.h, page), CONV_ERR_PAGE) << page;
        EXPECT_EQ(ConvConvertPageAs(h.h, page, "x"), CONV_ERR_PAGE) << page;
    }
    EXPECT_FALSE(vctest::Exists(dir / "out"));

    Handle zero(kFixtures + "zero_crop.pdf");
    zero.Set(CONV_OPT_OUTPUT_FOLDER, dir / "zero/");
    EXPECT_EQ(ConvConvertPage(zero.h, 1), CONV_ERR_PAGE);
    EXPECT_FALSE(vctest::Exists(dir / "zero"));
    EXPECT_EQ(ConvConvertPage(zero.h, 2), CONV_OK);  // the handle stays usable
}

TEST_F(Docs, AbortCallbacks) {
    struct Case {
        bool query, notify;
        int answer;
        int result, queries;
        std::vector<int> notices;
    } cases[] = {
        {true, true, 2, CONV_ERR_ABORTED, 1, {0}},
        {true, true, 1, CONV_OK, 1, {}},
        {true, false, 2, CONV_OK, 0, {}},
        {false, true, 2, CONV_OK, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.query) + std::to_string(c.notify) + std::to_string(c.answer));
        ScratchDir out;
        gQueries = 0;
        gQueryAnswer = c.answer;
        gNotices.clear();
        Handle h(Doc("report.pdf"));
        h.Set(CONV_OPT_OUTPUT_FOLDER, out.path());
        if (c.query) h.Set(CONV_OPT_ABORT_QUERY, reinterpret_cast<intptr_t>(&Query));
        if (c.notify) h.Set(CONV_OPT_ABORT_NOTIFY, reinterpret_cast<intptr_t>(&Notify));
        EXPECT_EQ(ConvConvertPage(h.h, 2), c.result);
        EXPECT_EQ(gQueries, c.queries);
        EXPECT_EQ(gNotices, c.notices);
        EXPECT_GT(vctest::FileSize(out / "report00002.tif"), 0);  // written before the query
        EXPECT_EQ(ConvConvertPage(h.h, 1), c.result);             // the handle stays usable
    }
    // A page that was not written asks nothing.
    gQueries = 0;
    Handle h(Doc("report.pdf"));
    h.Set(CONV_OPT_ABORT_QUERY, reinterpret_cast<intptr_t>(&Query));
    h.Set(CONV_OPT_ABORT_NOTIFY, reinterpret_cast<intptr_t>(&Notify));
    EXPECT_EQ(ConvConvertPage(h.h, 9), CONV_ERR_PAGE);
    EXPECT_EQ(gQueries, 0);
}

TEST_F(Docs, UnwritablePagesAreReported) {
    std::ofstream(dir / "file.txt") << "x";
    {
        Handle h(Doc("report.pdf"));
        h.Set(CONV_OPT_OUTPUT_FOLDER, dir / "file.txt/sub/");  // cannot be made below a file
        for (int type : {CONV_TYPE_TIF, CONV_TYPE_JPG, CONV_TYPE_PNG, CONV_TYPE_EMF}) {
            h.Set(CONV_OPT_IMAGE_TYPE, type);
            EXPECT_EQ(ConvConvertPage(h.h, 1), CONV_ERR_WRITE) << type;
        }
    }
    {
        // A composed path over 259 characters: nothing made, nothing written.
        Handle h(Doc("report.pdf"));
        h.Set(CONV_OPT_OUTPUT_FOLDER, dir / "long/");
        h.Set(CONV_OPT_BASE_NAME, std::string(250, 'n'));
        EXPECT_EQ(ConvConvertPage(h.h, 1), CONV_ERR_WRITE);
        EXPECT_FALSE(vctest::Exists(dir / "long"));
        h.Set(CONV_OPT_BASE_NAME, "n");
        EXPECT_EQ(ConvConvertPage(h.h, 1), CONV_OK);
    }
}

// A page written into a full file system fails, and the earlier file of its name stays byte
// for byte; so does a file in the full file system that a link of the page's name points to.
TEST_F(Docs, FullFileSystemKeepsTheEarlierPages) {
    struct Case {
        int type;
        const char* ext;
        bool link;     // the output folder has room; the page's name there links into the full one
        bool noInode;  // not even a file of no bytes can be added
    } cases[] = {
        {CONV_TYPE_BMP, "bmp", false, true}, {CONV_TYPE_BMP, "bmp", false, false}, {CONV_TYPE_BMP, "bmp", true, false},
        {CONV_TYPE_TIF, "tif", false, true}, {CONV_TYPE_EMF, "emf", false, true},  {CONV_TYPE_JPG, "jpg", true, true},
        {CONV_TYPE_SGI, "sgi", false, true}, {CONV_TYPE_SGI, "sgi", true, false},  // the external library
    };
    // The external library's temporary files go into a folder of the test's own.
    ScratchDir tmp;
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    struct Unset {
        ~Unset() { ::unsetenv("TMPDIR"); }
    } unset;
    ConvUnloadExternal();
    ASSERT_EQ(ConvLoadExternal(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ext) + (c.link ? " through a link" : "") + (c.noInode ? ", no inode" : ""));
        vctest::SmallTmpfs fs;  // 4 inodes: the root, the page, the filler and one
        if (fs.path().empty()) GTEST_SKIP() << "mounting a tmpfs needs root";
        ScratchDir out;
        const std::string name = std::string("doc00001.") + c.ext;
        const std::string page = fs / name;
        vctest::WriteText(page, "earlier page");
        if (c.noInode) vctest::WriteText(fs / "notes.txt", "");
        if (c.link) {
            ASSERT_EQ(::symlink(page.c_str(), (out / name).c_str()), 0);
        }
        vctest::FillUp(fs / "filler");
        const std::vector<std::string> inside = vctest::List(fs.path());

        Handle h(Doc("report.pdf"));
        h.Set(CONV_OPT_OUTPUT_FOLDER, c.link ? out.path() : fs.path());
        h.Set(CONV_OPT_BASE_NAME, "doc");
        h.Set(CONV_OPT_IMAGE_TYPE, c.type);
        EXPECT_EQ(ConvConvertPage(h.h, 1), CONV_ERR_WRITE);
        EXPECT_TRUE(vctest::ReadText(page) == "earlier page") << "the earlier page changed";
        EXPECT_EQ(vctest::List(fs.path()), inside);
        if (c.link) {
            EXPECT_EQ(vctest::List(out.path()), std::vector<std::string>{name});
            EXPECT_TRUE(vctest::ReadText(out / name) == "earlier page") << "the link changed";
        }
    }
    ConvUnloadExternal();
}

TEST_F(Docs, MultipageFileHoldsPagesInCallOrder) {
    Handle h(Doc("report.pdf"));
    h.Set(CONV_OPT_OUTPUT_FOLDER, dir.path());
    h.Set(CONV_OPT_BASE_NAME, "r");
    h.Set(CONV_OPT_MULTIPAGE, 1);
    for (int page : {1, 3, 2}) EXPECT_EQ(ConvConvertPage(h.h, page), CONV_OK);
    EXPECT_EQ(h.Close(), CONV_OK);
    EXPECT_EQ(vctest::List(dir.path()), std::vector<std::string>{"r.tif"});
    // Pages of 200 x 150, 60 x 90 and 100 x 80 points at 120 DPI.
    std::string sizes = vctest::Shell("identify-im6.q16 -format '%wx%h ' " + vctest::Quote(dir / "r.tif"));
    EXPECT_EQ(sizes, "333x250 100x150 167x133 ");
    EXPECT_EQ(vctest::Shell("tiffinfo " + vctest::Quote(dir / "r.tif") + " 2>&1 | grep -c 'TIFF Directory'"), "3\n");
}

// With CONV_OPT_KEEP_EXISTING a page never replaces a file: it takes the first free
// "(NEW%03d)" name, a multipage file when it is closed. CONV_OPT_FLUSH changes no output.
TEST_F(Docs, KeepExistingNeverReplacesAFile) {
    vctest::WriteText(dir / "scan.jpg", "old");
    vctest::WriteText(dir / "r.tif", "old");
    for (bool multipage : {false, true}) {
        Handle h(Doc("report.pdf"));
        h.Set(CONV_OPT_OUTPUT_FOLDER, dir.path());
        h.Set(CONV_OPT_IMAGE_TYPE, multipage ? CONV_TYPE_TIF : CONV_TYPE_JPG);
        h.Set(CONV_OPT_BASE_NAME, "r");
        h.Set(CONV_OPT_MULTIPAGE, multipage);
        EXPECT_EQ(h.Set(CONV_OPT_KEEP_EXISTING, 1), CONV_OK);
        EXPECT_EQ(h.Set(CONV_OPT_FLUSH, 1), CONV_OK);
        for (int page : {1, 2}) EXPECT_EQ(ConvConvertPageAs(h.h, page, "scan"), CONV_OK);
        EXPECT_EQ(h.Close(), CONV_OK);
    }
    EXPECT_EQ(vctest::List(dir.path()),
              (std::vector<std::string>{"r(NEW001).tif", "r.tif", "scan(NEW001).jpg", "scan(NEW002).jpg", "scan.jpg"}));
    EXPECT_EQ(vctest::ReadText(dir / "scan.jpg"), "old");
    EXPECT_EQ(vctest::ReadText(dir / "r.tif"), "old");
    EXPECT_EQ(vctest::Shell("tiffinfo " + vctest::Quote(dir / "r(NEW001).tif") + " 2>&1 | grep -c 'TIFF Directory'"),
              "2\n");
    EXPECT_EQ(vctest::Shell("identify-im6.q16 -format '%wx%h' " + vctest::Quote(dir / "scan(NEW002).jpg")), "167x133");
}

// With CONV_OPT_PLACED_FILE each call tells which file it put in place, as the descriptor that
// wrote it saw it then: a page at once, a multipage file at ConvClose; a call that put nothing
// in place says so.
TEST_F(Docs, EachCallTellsWhichFileItPutInPlace) {
    auto same = [](const CONVPLACEDFILE& placed, const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && placed.placed == 1 && placed.device == uint64_t(st.st_dev) &&
               placed.inode == uint64_t(st.st_ino) && placed.size == st.st_size &&
               placed.mtimeSec == st.st_mtim.tv_sec && placed.mtimeNsec == st.st_mtim.tv_nsec &&
               placed.ctimeSec == st.st_ctim.tv_sec && placed.ctimeNsec == st.st_ctim.tv_nsec;
    };
    for (const bool multipage : {false, true}) {
        SCOPED_TRACE(multipage ? "a multipage file" : "single pages");
        Handle h(Doc("report.pdf"));
        CONVPLACEDFILE placed{};
        h.Set(CONV_OPT_OUTPUT_FOLDER, dir.path());
        h.Set(CONV_OPT_IMAGE_TYPE, multipage ? CONV_TYPE_TIF : CONV_TYPE_JPG);
        h.Set(CONV_OPT_MULTIPAGE, multipage);
        ASSERT_EQ(ConvSetOption(h.h, CONV_OPT_PLACED_FILE, nullptr, 0, &placed), CONV_OK);
        EXPECT_EQ(ConvConvertPageAs(h.h, 1, "p"), CONV_OK);
        if (multipage) {
            EXPECT_EQ(placed.placed, 0);
        } else {
            EXPECT_TRUE(same(placed, dir / "p.jpg"));
        }
        EXPECT_EQ(ConvConvertPageAs(h.h, 99, "q"), CONV_ERR_PAGE);
        EXPECT_EQ(placed.placed, 0);
        EXPECT_EQ(ConvConvertPageAs(h.h, 2, "q"), CONV_OK);
        EXPECT_EQ(h.Close(), CONV_OK);
        if (multipage) {
            EXPECT_TRUE(same(placed, dir / "report.tif"));
        } else {
            EXPECT_EQ(placed.placed, 0);
        }
    }
}

// A multipage file is complete only once ConvClose has put it in place. When it cannot take
// its place (no room for its last bytes, a folder at its name) ConvClose reports CONV_ERR_WRITE
// and nothing is left of it: a file at its name stays byte for byte. A multipage file that got
// no page leaves nothing and is no failure.
TEST_F(Docs, MultipageFileThatCannotTakeItsPlaceFailsTheClose) {
    // Three uncompressed A4 pages at 72 DPI: 4.5 MB, of a size known before it is written.
    vctest::MakePdf(dir / "a4.pdf", std::vector<std::string>(3, "595x842"));
    struct Result {
        std::vector<int> pages;
        int close = 0;
    };
    auto write = [&](const std::string& folder, bool keepExisting, const std::vector<int>& pages) {
        Handle h(dir / "a4.pdf");
        h.Set(CONV_OPT_OUTPUT_FOLDER, folder);
        h.Set(CONV_OPT_BASE_NAME, "r");
        h.Set(CONV_OPT_MULTIPAGE, 1);
        h.Set(CONV_OPT_COMPRESSION, CONV_COMP_NONE);
        h.Set(CONV_OPT_XDPI, 72);
        h.Set(CONV_OPT_YDPI, 72);
        h.Set(CONV_OPT_KEEP_EXISTING, keepExisting ? 1 : 0);
        Result result;
        for (int page : pages) result.pages.push_back(ConvConvertPage(h.h, page));
        result.close = h.Close();
        return result;
    };
    const Result whole = write(dir / "whole/", false, {1, 2, 3});
    ASSERT_EQ(whole.close, CONV_OK);
    const long long size = vctest::FileSize(dir / "whole/r.tif");
    ASSERT_GT(size, 4000000);
    // A tmpfs one 4 KiB block short of the file, with a block for the earlier file: every
    // page goes in, and only the file's last bytes find no room.
    const long long blocks = (size + 4095) / 4096 - 1 + 1;
    const std::string tmpfsSize = "size=" + std::to_string(blocks * 4096) + ",nr_inodes=16";

    struct Case {
        const char* cause;
        bool tmpfs;  // else a scratch folder
        bool folderAtName;
        bool keepExisting;
        std::vector<int> pages;
        int close;
    } cases[] = {
        {"a folder at its name", false, true, false, {1, 2, 3}, CONV_ERR_WRITE},
        {"no page written", false, false, false, {0, 4}, CONV_OK},
        {"no room for the last bytes", true, false, false, {1, 2, 3}, CONV_ERR_WRITE},
        {"no room, keeping what is there", true, false, true, {1, 2, 3}, CONV_ERR_WRITE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        std::optional<vctest::SmallTmpfs> fs;
        if (c.tmpfs) fs.emplace(tmpfsSize);
        if (fs && fs->path().empty()) GTEST_SKIP() << "mounting a tmpfs needs root";
        ScratchDir scratch;
        const std::string folder = fs ? fs->path() : scratch.path();
        if (c.folderAtName) {
            ASSERT_EQ(::mkdir((folder + "r.tif").c_str(), 0755), 0);
            vctest::WriteText(folder + "r.tif/inside", "inside");
        } else {
            vctest::WriteText(folder + "r.tif", "earlier");
        }
        const Result result = write(folder, c.keepExisting, c.pages);
        EXPECT_EQ(result.close, c.close);
        if (c.close == CONV_OK) {
            EXPECT_EQ(result.pages, std::vector<int>(c.pages.size(), CONV_ERR_PAGE));
        } else {
            EXPECT_EQ(result.pages, std::vector<int>(c.pages.size(), CONV_OK)) << "only the close fails";
        }
        EXPECT_EQ(vctest::List(folder), std::vector<std::string>{"r.tif"});
        if (c.folderAtName) {
            EXPECT_EQ(vctest::List(folder + "r.tif"), std::vector<std::string>{"inside"});
        } else {
            EXPECT_EQ(vctest::ReadText(folder + "r.tif"), "earlier");
        }
    }
}

TEST_F(Docs, MemoryGuardLowersTheResolution) {
    // 14400 x 14400 points at 72 DPI would take 622 MB: rendered at 42 DPI after 3 steps.
    CConvertContext c;
    ASSERT_EQ(c.Open((kFixtures + "max_page.pdf").c_str(), "", ""), CONV_OK);
    c.SetOutputFolder(dir.path().c_str());
    c.SetXDpi(72);
    c.SetYDpi(72);
    c.SetImageType(CONV_TYPE_WBMP);
    EXPECT_EQ(c.ConvertPage(1), CONV_OK);
    EXPECT_EQ(c.GetRenderedXDpi(), 42);
    EXPECT_EQ(c.GetRenderedYDpi(), 42);
    EXPECT_EQ(c.GetXDpi(), 72);  // the configured resolution stays for the next page
    // Exactly 14400 points at 42 DPI: not cut by the rasteriser's page limit.
    EXPECT_EQ(vctest::Identify(dir / "max_page00001.wbmp"), "WBMP 8400x8400");

    // Even at the guard's lowest resolution a page of 900000 points is too large: refused, nothing written.
    Handle absurd(Doc("absurd.pdf"));
    absurd.Set(CONV_OPT_OUTPUT_FOLDER, dir / "absurd/");
    EXPECT_EQ(ConvConvertPage(absurd.h, 1), CONV_ERR_PAGE);
    EXPECT_FALSE(vctest::Exists(dir / "absurd"));
}

TEST_F(Docs, ExternalTypesThroughTheStandInLibrary) {
    ScratchDir tmp;
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    ConvUnloadExternal();
    ASSERT_EQ(ConvLoadExternal(), 1);  // libquenmark5.so lies beside this test
    struct Case {
        int type;
        std::string ext, format;
    } cases[] = {
        {CONV_TYPE_SGI, "sgi", "SGI"}, {CONV_TYPE_XPM, "xpm", "XPM"}, {CONV_TYPE_DCX, "dcx", "DCX"},
        {CONV_TYPE_PSD, "psd", "PSD"}, {CONV_TYPE_SUN, "sun", "SUN"}, {CONV_TYPE_PTIF, "ptif", "PTIF"},
    };
    Handle h(Doc("report.pdf"));
    h.Set(CONV_OPT_OUTPUT_FOLDER, dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        h.Set(CONV_OPT_IMAGE_TYPE, c.type);
        EXPECT_EQ(ConvConvertPage(h.h, 1), CONV_OK);
        std::string file = dir / ("report00001." + c.ext);
        EXPECT_EQ(vctest::Identify(c.ext == "ptif" ? "ptif:" + file : file), c.format + " 333x250");
    }
    // Types this system's library cannot write are failed pages.
    for (int type : {CONV_TYPE_MAT, CONV_TYPE_PS}) {
        h.Set(CONV_OPT_IMAGE_TYPE, type);
        EXPECT_EQ(ConvConvertPage(h.h, 2), CONV_ERR_WRITE) << type;
    }
    EXPECT_FALSE(vctest::Exists(dir / "report00002.mat"));
    EXPECT_TRUE(vctest::List(tmp.path()).empty()) << "temporary files left behind";
    ConvUnloadExternal();
    h.Set(CONV_OPT_IMAGE_TYPE, CONV_TYPE_SGI);
    EXPECT_EQ(ConvConvertPage(h.h, 3), CONV_ERR_WRITE);
    ::unsetenv("TMPDIR");
}

TEST_F(Docs, PlainCCallers) {
    EXPECT_EQ(vc_c_api_run(Doc("small.pdf").c_str(), dir.path().c_str()), 0);
    EXPECT_EQ(vctest::List(dir.path()), (std::vector<std::string>{"second.png", "small00001.png"}));
}
