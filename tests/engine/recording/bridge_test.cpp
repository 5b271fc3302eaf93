// The external converter bridge's calls, recorded by a stand-in library that lies beside this
// test executable under the real library's name.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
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
    // A file of its own in a folder of its own that only this user can enter.
    const std::regex temp(tmp() + "quenmark[A-Za-z0-9]{6}/quenmark[A-Za-z0-9]{6}\\.tif");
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
        EXPECT_EQ(Join(w, 3, w.size() - 1), c.options_words);
        EXPECT_EQ(w.back(), out() + "p00001." + c.ext);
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
