// Documents made for the file-list tests, once per test process: a three-page A4 PDF whose
// pages differ, the same with a user password, and a text file named like a PDF.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell.h"

namespace runtest {

struct Documents {
    std::string folder;  // ends in '/'
    std::string a;       // a.pdf, 3 A4 pages "Page 1".."Page 3"
    std::string enc;     // enc.pdf, a.pdf with user password "upw", owner password "opw"
    std::string bad;     // bad.pdf, a text file
};

inline const Documents& Docs() {
    static Documents docs = [] {
        Documents d;
        char pattern[] = "/tmp/vc-runs-docs-XXXXXX";
        d.folder = std::string(::mkdtemp(pattern)) + "/";
        d.a = d.folder + "a.pdf";
        d.enc = d.folder + "enc.pdf";
        d.bad = d.folder + "bad.pdf";
        int status = -1;
        testsupport::Shell("gs -q -dSAFER -sDEVICE=pdfwrite -sPAPERSIZE=a4 -o " + testsupport::Quote(d.a) +
                               " -c '/Helvetica findfont 96 scalefont setfont 1 1 3 {dup 100 mul 72 add 600 "
                               "moveto 3 string cvs show showpage} for'",
                           &status);
        EXPECT_EQ(status, 0) << "gs";
        testsupport::Shell("qpdf --encrypt upw opw 256 -- " + testsupport::Quote(d.a) + " " + testsupport::Quote(d.enc),
                           &status);
        EXPECT_EQ(status, 0) << "qpdf";
        std::ofstream(d.bad) << "not a PDF\n";
        return d;
    }();
    return docs;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder, ending in '/', removed at the end of the test.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vc-runs-XXXXXX";
        dir_ = std::string(::mkdtemp(pattern)) + "/";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const std::string& name) const { return dir_ + name; }
    // A copy of a document under another name in the scratch folder.
    std::string Copy(const std::string& from, const std::string& name) const {
        std::filesystem::copy_file(from, Path(name), std::filesystem::copy_options::overwrite_existing);
        return Path(name);
    }
    std::vector<std::string> Files(const std::string& folder) const {
        std::vector<std::string> names;
        for (auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.is_regular_file()) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string dir_;
};

}  // namespace runtest
