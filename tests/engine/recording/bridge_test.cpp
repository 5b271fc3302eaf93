// The external converter bridge's calls, recorded by a stand-in library that lies beside this
// test executable under the real library's name.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "conv.h"
#include "files.h"
#include "shell.h"

using vctest::ScratchDir;

namespace {

struct Call {
    std::vector<std::string> words;
    std::string mode;        // of the temporary file
    std::string folderMode;  // of its folder
    std::string held;        // "locked", "unlocked" or "missing": the mark of the temporary file's folder
    std::string output;      // and the output file, during the call
    std::string target;      // where the output word leads
};

class Bridge : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        suiteDir = new ScratchDir;
        pdf = suiteDir->path() + "doc.pdf";
        vctest::MakePdf(pdf, {"200x150", "120x90"});
        ConvUnloadExternal();
        ASSERT_EQ(ConvLoadExternal(), 1);
        EXPECT_EQ(ConvLoadExternal(), 0);  // loaded already
    }
    static void TearDownTestSuite() {
        ConvUnloadExternal();
        delete suiteDir;
    }

    void SetUp() override {
        ::mkdir(tmp().c_str(), 0700);
        ::setenv("TMPDIR", tmp().c_str(), 1);
        ::setenv("QM_RECORD", record().c_str(), 1);
        ::unsetenv("QM_RESULT");
        ::unsetenv("QM_NO_OUTPUT");
        ::unsetenv("QM_REPLACE");
        ::unsetenv("QM_PLANT");
        ::unsetenv("QM_SWAP");
    }
    void TearDown() override { ::unsetenv("TMPDIR"); }

    std::string tmp() const { return dir / "tmp/"; }
    std::string record() const { return dir / "record.txt"; }
    std::string out() const { return dir / "out/"; }

    // Opens the document with output into out(), sets the options, converts page 1.
    int Convert(int type, const std::vector<std::pair<int, intptr_t>>& options = {}) {
        HCONVERTER h = ConvOpen(pdf.c_str(), nullptr, nullptr);
        EXPECT_GE(h, 1);
        ConvSetOption(h, CONV_OPT_OUTPUT_FOLDER, out().c_str(), 0, nullptr);
        ConvSetOption(h, CONV_OPT_BASE_NAME, "p", 0, nullptr);
        ConvSetOption(h, CONV_OPT_IMAGE_TYPE, nullptr, type, nullptr);
        for (auto [code, value] : options) ConvSetOption(h, code, nullptr, value, nullptr);
        int result = ConvConvertPage(h, 1);
        ConvClose(h);
        return result;
    }

    std::vector<Call> Calls() const {
        std::vector<Call> calls;
        std::ifstream in(record());
        std::string line;
        Call call;
        while (std::getline(in, line)) {
            if (line == "--") {
                calls.push_back(call);
                call = Call();
            } else if (line.rfind("mode ", 0) == 0) {
                call.mode = line.substr(5);
            } else if (line.rfind("folder ", 0) == 0) {
                call.folderMode = line.substr(7);
            } else if (line.rfind("held ", 0) == 0) {
                call.held = line.substr(5);
            } else if (line.rfind("output ", 0) == 0) {
                call.output = line.substr(7);
            } else if (line.rfind("target ", 0) == 0) {
                call.target = line.substr(7);
            } else {
                call.words.push_back(line);
            }
        }
        std::remove(record().c_str());
        return calls;
    }

    static inline ScratchDir* suiteDir = nullptr;
    static inline std::string pdf;
    ScratchDir dir;
};

// A text that a regular expression matches as it stands.
std::string Literal(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

std::string Join(const std::vector<std::string>& words, size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to && i < words.size(); ++i) text += (text.empty() ? "" : " ") + words[i];
    return text;
}

}  // namespace

TEST_F(Bridge, ArgumentWordsByTypeAndOptions) {
    struct Case {
        int type;
        std::vector<std::pair<int, intptr_t>> options;
        std::string options_words;  // between the temporary path and the output path
        const char* ext;
    } cases[] = {
        {CONV_TYPE_PS3, {}, "-compress None -density 120x120 -quality 75", "ps3"},
        {CONV_TYPE_MNG, {{CONV_OPT_COMPRESSION, CONV_COMP_JPEG}}, "-compress JPEG -quality 75", "mng"},
        {CONV_TYPE_MNG, {{CONV_OPT_COMPRESSION, CONV_COMP_ZIP}}, "-compress ZIP -quality 75", "mng"},
        {CONV_TYPE_PTIF, {{CONV_OPT_COMPRESSION, CONV_COMP_ZIP}}, "-compress Zip -quality 75", "ptif"},
        {CONV_TYPE_PTIF, {}, "-compress JPEG -quality 75", "ptif"},
        {CONV_TYPE_PTIF, {{CONV_OPT_COMPRESSION, CONV_COMP_PACKBITS}}, "-compress RLE -quality 75", "ptif"},
        {CONV_TYPE_PTIF, {{CONV_OPT_COMPRESSION, CONV_COMP_CCITT_G4}}, "-compress Group4 -quality 75", "ptif"},
        {CONV_TYPE_PS, {{CONV_OPT_WIDTH, 800}, {CONV_OPT_HEIGHT, 600}}, "-density 72x72 -quality 75", "ps"},
        {CONV_TYPE_PS, {{CONV_OPT_WIDTH, 800}}, "-density 120x120 -quality 75", "ps"},  // needs both
        {CONV_TYPE_EPS, {{CONV_OPT_XDPI, 200}, {CONV_OPT_YDPI, 150}}, "-density 200x150 -quality 75", "eps"},
        {CONV_TYPE_PSD, {}, "-quality 75", "psd"},
        {CONV_TYPE_PS2, {{CONV_OPT_COMPRESSION, CONV_COMP_ZIP}}, "-compress None -density 120x120 -quality 75", "ps2"},
        {CONV_TYPE_EPS3, {{CONV_OPT_COMPRESSION, CONV_COMP_ZIP}}, "-compress Zip -density 120x120 -quality 75", "eps3"},
        {CONV_TYPE_EPS2,
         {{CONV_OPT_COMPRESSION, CONV_COMP_CCITT_G3}},
         "-compress Fax -density 120x120 -quality 75",
         "eps2"},
        {CONV_TYPE_PALM, {{CONV_OPT_COMPRESSION, CONV_COMP_RLE}}, "-compress RLE -quality 75", "palm"},
        {CONV_TYPE_PALM, {{CONV_OPT_COMPRESSION, CONV_COMP_LZW}}, "-compress None -quality 75", "palm"},
        {CONV_TYPE_PICT, {{CONV_OPT_COMPRESSION, CONV_COMP_NONE}}, "-compress RLE -quality 75", "pict"},
        {CONV_TYPE_PICT, {{CONV_OPT_COMPRESSION, CONV_COMP_JPEG}}, "-compress JPEG -quality 75", "pict"},
        {CONV_TYPE_VICAR, {{CONV_OPT_QUALITY, 150}}, "-quality 100", "VICAR"},
        {CONV_TYPE_SGI, {{CONV_OPT_QUALITY, 0}}, "-quality 1", "sgi"},
    };
    // A file of its own in a folder of its own that only this user can enter, locked while
    // the library runs so that no sweep of stale folders takes it.
    const std::regex temp(Literal(tmp()) + "quenmark[A-Za-z0-9]{6}/quenmark[A-Za-z0-9]{6}\\.tif");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ext) + ": " + c.options_words);
        EXPECT_EQ(Convert(c.type, c.options), CONV_OK);
        std::vector<Call> calls = Calls();
        ASSERT_EQ(calls.size(), 1u);
        const std::vector<std::string>& w = calls[0].words;
        ASSERT_GE(w.size(), 6u);
        EXPECT_LE(w.size(), 10u);
        EXPECT_EQ(w[0], "quenmark.dll");
        EXPECT_EQ(w[1], "convert");
        EXPECT_TRUE(std::regex_match(w[2], temp)) << w[2];
        EXPECT_EQ(calls[0].folderMode, "700");
        EXPECT_EQ(calls[0].mode, "600");
        EXPECT_EQ(calls[0].held, "locked");
        EXPECT_EQ(Join(w, 3, w.size() - 1), c.options_words);
        // The library writes into the engine's open file, named with the type's format and
        // handed as the file's path under /proc, never as a name in the output folder; the
        // file is hidden in a private folder beside the page and locked while the engine holds
        // it, and then takes the page's name.
        std::string format = c.ext;
        for (char& ch : format) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_TRUE(std::regex_match(w.back(), std::regex(format + ":/proc/self/fd/[0-9]+"))) << w.back();
        EXPECT_TRUE(std::regex_match(calls[0].target, std::regex(Literal(out()) + "\\.vc[0-9a-f]{8}\\.part/page")))
            << calls[0].target;
        EXPECT_EQ(calls[0].output, "locked");
        const std::string page = std::string("p00001.") + c.ext;
        EXPECT_EQ(vctest::List(out()), std::vector<std::string>{page});
        EXPECT_EQ(vctest::ReadText(out() + page), "recorded");
        std::remove((out() + page).c_str());
        EXPECT_TRUE(vctest::List(tmp()).empty()) << "temporary file left behind";
    }
}

TEST_F(Bridge, TemporaryTiffIsGroup4AtOneBitElseLzw) {
    struct Case {
        int bits;
        std::string compression;
    } cases[] = {{1, "CCITT Group 4"}, {4, "LZW"}, {8, "LZW"}, {24, "LZW"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        EXPECT_EQ(Convert(CONV_TYPE_PTIF, {{CONV_OPT_BITS_PER_PIXEL, c.bits}, {CONV_OPT_COMPRESSION, CONV_COMP_ZIP}}),
                  CONV_OK);
        ASSERT_EQ(Calls().size(), 1u);
        std::string info = vctest::Shell("tiffinfo " + vctest::Quote(record() + ".tif") + " 2>&1");
        EXPECT_NE(info.find("Compression Scheme: " + c.compression), std::string::npos) << info;
        EXPECT_EQ(
            vctest::Shell("tiffinfo " + vctest::Quote(record() + ".tif") + " 2>/dev/null | grep -c 'TIFF Directory'"),
            "1\n");
        EXPECT_NE(info.find("Image Width: 333 Image Length: 250"), std::string::npos) << info;
    }
}

TEST_F(Bridge, MultipageOptionStillGivesOneFilePerPage) {
    HCONVERTER h = ConvOpen(pdf.c_str(), nullptr, nullptr);
    ASSERT_GE(h, 1);
    ConvSetOption(h, CONV_OPT_OUTPUT_FOLDER, out().c_str(), 0, nullptr);
    ConvSetOption(h, CONV_OPT_IMAGE_TYPE, nullptr, CONV_TYPE_SGI, nullptr);
    ConvSetOption(h, CONV_OPT_MULTIPAGE, nullptr, 1, nullptr);
    EXPECT_EQ(ConvConvertPage(h, 2), CONV_OK);
    EXPECT_EQ(ConvConvertPage(h, 1), CONV_OK);
    EXPECT_EQ(ConvClose(h), CONV_OK);
    EXPECT_EQ(vctest::List(out()), (std::vector<std::string>{"doc00001.sgi", "doc00002.sgi"}));
    std::vector<Call> calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(vctest::List(tmp()).empty());
}

TEST_F(Bridge, LibraryFailureIsAWriteFailure) {
    ::setenv("QM_RESULT", "1", 1);
    EXPECT_EQ(Convert(CONV_TYPE_SGI), CONV_ERR_WRITE);
    EXPECT_FALSE(vctest::Exists(out() + "p00001.sgi"));  // its partial output is removed
    ::unsetenv("QM_RESULT");
    ::setenv("QM_NO_OUTPUT", "1", 1);
    EXPECT_EQ(Convert(CONV_TYPE_SGI), CONV_ERR_WRITE);  // success claimed, but no file
    EXPECT_EQ(Calls().size(), 2u);
    EXPECT_TRUE(vctest::List(tmp()).empty());
}

// A page that fails, or whose output is anywhere but in the engine's own file, changes
// nothing at the page's name: neither a file that stood there before nor one that another
// writer put there while the library ran.
TEST_F(Bridge, FailedPageLeavesEveryFileAtItsNameAsItWas) {
    enum class Fault { Result, NoOutput, Replaced, NoLibrary };
    struct Case {
        Fault fault;
        bool keep;       // CONV_OPT_KEEP_EXISTING
        bool before;     // a file stands at the page's name
        bool meanwhile;  // another writer puts a file at the first free name during the call
    } cases[] = {
        {Fault::Result, false, false, true},    {Fault::Result, false, true, false},
        {Fault::Result, true, true, true},      {Fault::NoOutput, false, false, true},
        {Fault::NoOutput, true, true, true},    {Fault::Replaced, false, true, false},
        {Fault::Replaced, true, false, true},   {Fault::Replaced, true, true, true},
        {Fault::NoLibrary, false, true, false}, {Fault::NoLibrary, true, true, false},
    };
    const std::string page = out() + "p00001.sgi";
    const std::string next = out() + "p00001(NEW001).sgi";
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "fault " << int(c.fault) << (c.keep ? ", keeping" : "") << (c.before ? ", a file before" : "")
                     << (c.meanwhile ? ", a file put down meanwhile" : ""));
        std::filesystem::remove_all(out());
        ::mkdir(out().c_str(), 0755);
        std::vector<std::string> kept;
        if (c.before) {
            vctest::WriteText(page, "earlier page");
            kept.push_back("p00001.sgi");
        }
        const std::string planted = c.before ? next : page;
        if (c.meanwhile) {
            ::setenv("QM_PLANT", planted.c_str(), 1);
            kept.push_back(planted.substr(out().size()));
        }
        switch (c.fault) {
            case Fault::Result: ::setenv("QM_RESULT", "1", 1); break;
            case Fault::NoOutput: ::setenv("QM_NO_OUTPUT", "1", 1); break;
            case Fault::Replaced: ::setenv("QM_REPLACE", "1", 1); break;
            case Fault::NoLibrary: ConvUnloadExternal(); break;
        }
        std::vector<std::pair<int, intptr_t>> options;
        if (c.keep) options.push_back({CONV_OPT_KEEP_EXISTING, 1});
        EXPECT_EQ(Convert(CONV_TYPE_SGI, options), CONV_ERR_WRITE);
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(vctest::List(out()), kept);
        if (c.before) {
            EXPECT_EQ(vctest::ReadText(page), "earlier page");
        }
        if (c.meanwhile) {
            EXPECT_EQ(vctest::ReadText(planted), "another writer's page");
        }
        EXPECT_EQ(Calls().size(), c.fault == Fault::NoLibrary ? 0u : 1u);
        EXPECT_TRUE(vctest::List(tmp()).empty()) << "temporary file left behind";
        for (const char* name : {"QM_RESULT", "QM_NO_OUTPUT", "QM_REPLACE", "QM_PLANT"}) ::unsetenv(name);
        if (c.fault == Fault::NoLibrary) {
            ASSERT_EQ(ConvLoadExternal(), 1);
        }
    }
}

// Another user who may write to the output folder renames the private folder of the engine's
// hidden file away while the library runs and puts an entry of his own at its name: the library
// still writes only into the engine's file, which takes the page's name; his entry stays where
// he put it, and nothing else changes (not even a file his link names).
TEST_F(Bridge, HiddenFolderTakenMeanwhileLeavesThePageItsOwn) {
    const std::string page = out() + "p00001.sgi";
    const std::string victim = dir / "victim.sgi";
    for (const std::string& swap : std::vector<std::string>{"file", "fifo", "link:" + victim}) {
        for (const bool keep : {false, true}) {
            for (const bool before : {false, true}) {
                SCOPED_TRACE(swap + (keep ? ", keeping" : "") + (before ? ", a file before" : ""));
                std::filesystem::remove_all(out());
                ::mkdir(out().c_str(), 0777);
                vctest::WriteText(victim, "victim");
                if (before) vctest::WriteText(page, "earlier page");
                ::setenv("QM_SWAP", swap.c_str(), 1);
                std::vector<std::pair<int, intptr_t>> options;
                if (keep) options.push_back({CONV_OPT_KEEP_EXISTING, 1});
                EXPECT_EQ(Convert(CONV_TYPE_SGI, options), CONV_OK);
                ::unsetenv("QM_SWAP");
                const std::vector<Call> calls = Calls();
                ASSERT_EQ(calls.size(), 1u);
                std::string hidden = calls[0].target;
                hidden.erase(hidden.rfind('/'));
                const std::string placed = keep && before ? out() + "p00001(NEW001).sgi" : page;
                EXPECT_EQ(vctest::ReadText(placed), "recorded");
                const std::string name = hidden.substr(out().size());
                std::vector<std::string> want{name, name + ".moved", "p00001.sgi"};
                if (keep && before) want.push_back("p00001(NEW001).sgi");
                std::sort(want.begin(), want.end());
                EXPECT_EQ(vctest::List(out()), want);
                struct stat st {};
                ASSERT_EQ(::lstat(hidden.c_str(), &st), 0);
                if (swap == "fifo") {
                    EXPECT_TRUE(S_ISFIFO(st.st_mode));
                } else if (swap == "file") {
                    EXPECT_EQ(vctest::ReadText(hidden), "another writer's file");
                } else {
                    EXPECT_TRUE(S_ISLNK(st.st_mode));
                }
                if (keep && before) {
                    EXPECT_EQ(vctest::ReadText(page), "earlier page");
                }
                EXPECT_EQ(vctest::ReadText(victim), "victim");
                EXPECT_TRUE(vctest::List(tmp()).empty()) << "temporary file left behind";
            }
        }
    }
}

// The library's page takes its name as every other page does: it replaces a file with a new
// one that keeps the old one's permissions (through a link: the file the link names, the link
// staying), or under CONV_OPT_KEEP_EXISTING takes the first free "(NEW%03d)" name, where a
// link counts as taken.
TEST_F(Bridge, PageTakesItsNameAsEveryOtherPage) {
    ::mkdir(out().c_str(), 0755);
    const std::string page = out() + "p00001.sgi";
    vctest::WriteText(page, "earlier page");
    ::chmod(page.c_str(), 0640);
    struct stat before {
    }, after{};
    ASSERT_EQ(::stat(page.c_str(), &before), 0);
    EXPECT_EQ(Convert(CONV_TYPE_SGI), CONV_OK);
    ASSERT_EQ(::stat(page.c_str(), &after), 0);
    EXPECT_EQ(vctest::ReadText(page), "recorded");
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place";
    EXPECT_EQ(after.st_mode & 07777, 0640u);

    const std::string other = dir / "other/";
    ::mkdir(other.c_str(), 0755);
    const std::string real = other + "real.sgi";
    vctest::WriteText(real, "earlier page");
    ASSERT_EQ(std::remove(page.c_str()), 0);
    ASSERT_EQ(::symlink(real.c_str(), page.c_str()), 0);
    EXPECT_EQ(Convert(CONV_TYPE_SGI), CONV_OK);
    ASSERT_EQ(::lstat(page.c_str(), &after), 0);
    EXPECT_TRUE(S_ISLNK(after.st_mode));
    EXPECT_EQ(vctest::ReadText(real), "recorded");
    EXPECT_EQ(vctest::List(other), std::vector<std::string>{"real.sgi"});

    vctest::WriteText(real, "earlier page");
    for (int k = 0; k < 2; ++k) EXPECT_EQ(Convert(CONV_TYPE_SGI, {{CONV_OPT_KEEP_EXISTING, 1}}), CONV_OK);
    EXPECT_EQ(vctest::List(out()),
              (std::vector<std::string>{"p00001(NEW001).sgi", "p00001(NEW002).sgi", "p00001.sgi"}));
    EXPECT_EQ(vctest::ReadText(real), "earlier page");
    EXPECT_EQ(vctest::ReadText(out() + "p00001(NEW001).sgi"), "recorded");
    EXPECT_EQ(vctest::ReadText(out() + "p00001(NEW002).sgi"), "recorded");
    EXPECT_EQ(Calls().size(), 4u);
    EXPECT_TRUE(vctest::List(tmp()).empty()) << "temporary file left behind";
}

TEST_F(Bridge, UnwritableTemporaryFolderSkipsTheLibrary) {
    ::setenv("TMPDIR", (dir / "no/such/folder").c_str(), 1);
    EXPECT_EQ(Convert(CONV_TYPE_SGI), CONV_ERR_WRITE);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(Bridge, WithoutTheLibraryNothingIsWritten) {
    ConvUnloadExternal();
    EXPECT_EQ(Convert(CONV_TYPE_SGI), CONV_ERR_WRITE);
    EXPECT_TRUE(Calls().empty());
    EXPECT_FALSE(vctest::Exists(out() + "p00001.sgi"));
    EXPECT_TRUE(vctest::List(tmp()).empty());
    ConvUnloadExternal();  // harmless twice
    EXPECT_EQ(ConvLoadExternal(), 1);
    EXPECT_EQ(Convert(CONV_TYPE_SGI), CONV_OK);
    EXPECT_EQ(Calls().size(), 1u);
}
