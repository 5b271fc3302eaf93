// The stand-in external converter library, called directly with argument words.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <fstream>
#include <sstream>

#include "files.h"
#include "images.h"
#include "shell.h"

using vctest::ScratchDir;

namespace {

using Entry = int (*)(int, char**);

class Quenmark5 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        module = ::dlopen(VC_QUENMARK5, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << ::dlerror();
        entry = reinterpret_cast<Entry>(::dlsym(module, "quenmark5"));
        ASSERT_NE(entry, nullptr);
    }
    static void TearDownTestSuite() {
        if (module) ::dlclose(module);
    }

    void SetUp() override {
        // The library's work folders go into a folder of the test's own, and none stays.
        ::setenv("TMPDIR", tmp.path().c_str(), 1);
        input = dir / "page.tif";
        vctest::Shell("convert-im6.q16 -size 90x60 gradient:red-blue -compress lzw " + vctest::Quote(input));
        ASSERT_TRUE(vctest::Exists(input));
    }

    // Calls the entry with "quenmark.dll convert" and the words; what it printed goes to *printed.
    int Call(const std::vector<std::string>& words, std::string* printed = nullptr) {
        std::vector<std::string> all = {"quenmark.dll", "convert"};
        all.insert(all.end(), words.begin(), words.end());
        std::vector<char*> argv;
        for (std::string& w : all) argv.push_back(w.data());
        argv.push_back(nullptr);

        std::string log = dir / "printed.txt";
        std::fflush(stdout);
        std::fflush(stderr);
        int saved1 = ::dup(1), saved2 = ::dup(2);
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        int result = entry(static_cast<int>(all.size()), argv.data());
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(saved1, 1);
        ::dup2(saved2, 2);
        ::close(saved1);
        ::close(saved2);
        ::close(fd);
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        if (printed) *printed = text.str();
        return result;
    }

    // Call in a child process that may write no more than 4 KiB to a file: the child's exit
    // status is the entry's result (-1 when the child did not exit).
    int CallWithSmallFileLimit(const std::vector<std::string>& words) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::_exit(Call(words));
        }
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

    void TearDown() override {
        EXPECT_TRUE(vctest::List(tmp.path()).empty()) << "a work folder stayed";
        ::unsetenv("TMPDIR");
    }

    static inline void* module = nullptr;
    static inline Entry entry = nullptr;
    ScratchDir tmp;
    ScratchDir dir;
    std::string input;
};

}  // namespace

TEST_F(Quenmark5, WritesFormatsThatRealDecodersRead) {
    struct Case {
        std::string ext, compress, format;
    } cases[] = {
        {"sgi", "", "SGI"},     {"xpm", "", "XPM"},      {"dcx", "", "DCX"},         {"psd", "", "PSD"},
        {"sun", "", "SUN"},     {"ptif", "Zip", "PTIF"}, {"ptif", "Group4", "PTIF"}, {"mng", "JPEG", "MNG"},
        {"VICAR", "", "VICAR"}, {"pict", "RLE", "PICT"}, {"palm", "RLE", "PALM"},    {"eps3", "Zip", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext + " " + c.compress);
        std::string out = dir / ("out." + c.ext);
        std::vector<std::string> words = {input};
        if (!c.compress.empty()) words.insert(words.end(), {"-compress", c.compress});
        words.insert(words.end(), {"-quality", "75", out});
        std::string printed;
        EXPECT_EQ(Call(words, &printed), 0);
        EXPECT_EQ(printed, "");
        if (c.format.empty()) {
            std::ifstream in(out);
            std::string first;
            std::getline(in, first);
            EXPECT_EQ(first, "%!PS-Adobe-3.0 EPSF-3.0");
        } else {
            std::string id = vctest::Identify(c.ext == "ptif" ? "ptif:" + out : out);
            EXPECT_EQ(id, c.format + " 90x60");
        }
    }
}

TEST_F(Quenmark5, RefusesFormatsThisSystemCannotWrite) {
    // MAT's coder would end the process; PS, EPS, PS2 and PS3 are blocked by the policy.
    for (const char* ext : {"mat", "ps", "eps", "ps2", "ps3"}) {
        SCOPED_TRACE(ext);
        std::string out = dir / (std::string("out.") + ext);
        std::string printed;
        EXPECT_EQ(Call({input, "-quality", "75", out}, &printed), 1);
        EXPECT_FALSE(vctest::Exists(out));
        EXPECT_EQ(printed, "");
    }
}

TEST_F(Quenmark5, WritesTheOutputNameExactly) {
    for (const char* name : {"a%d.xpm", "c%%x.sgi", "e%03d.sun", "p[1].sgi", "页 1.dcx"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Call({input, dir / name}), 0);
        EXPECT_TRUE(vctest::Exists(dir / name));
    }
    EXPECT_EQ(vctest::List(dir.path()).size(), 5u + 2u);  // with page.tif and printed.txt
}

// An output word with a "FORMAT:" prefix names a file that the library writes itself, keeping
// its inode, whatever the file's name: a caller may hand it a file that it holds open. A
// failed call leaves no bytes in such a file, and removes one that the call made.
TEST_F(Quenmark5, WritesAPrefixedOutputIntoThatFile) {
    const std::string held = dir / ".vc0badf00d.part";
    for (const char* format : {"SGI", "PSD", "DCX", "PTIF", "XPM"}) {
        SCOPED_TRACE(format);
        vctest::WriteText(held, "");
        struct stat before {
        }, after{};
        ASSERT_EQ(::stat(held.c_str(), &before), 0);
        std::string printed;
        EXPECT_EQ(Call({input, "-quality", "75", std::string(format) + ":" + held}, &printed), 0);
        EXPECT_EQ(printed, "");
        ASSERT_EQ(::stat(held.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "not written into the file";
        EXPECT_EQ(vctest::Identify(std::string(format) + ":" + held), std::string(format) + " 90x60");
        EXPECT_EQ(vctest::List(dir.path()), (std::vector<std::string>{".vc0badf00d.part", "page.tif", "printed.txt"}));
    }

    // Failures: one that never reaches the file leaves it as it was; one that fails while
    // writing (the file size limit of a child process) leaves it empty; a file that a failed
    // call made goes.
    vctest::WriteText(held, "earlier");
    EXPECT_EQ(Call({dir / "missing.tif", "SGI:" + held}), 1);
    EXPECT_EQ(vctest::ReadText(held), "earlier");
    vctest::Shell("convert-im6.q16 -size 400x400 plasma:fractal -compress lzw " + vctest::Quote(dir / "big.tif"));
    EXPECT_EQ(CallWithSmallFileLimit({dir / "big.tif", "SGI:" + held}), 1);
    EXPECT_EQ(vctest::FileSize(held), 0);
    EXPECT_EQ(Call({dir / "missing.tif", "SGI:" + dir / "new.part"}), 1);
    EXPECT_EQ(Call({input, "MAT:" + dir / "new.part"}), 1);
    EXPECT_EQ(vctest::List(dir.path()),
              (std::vector<std::string>{".vc0badf00d.part", "big.tif", "page.tif", "printed.txt"}));
}

TEST_F(Quenmark5, FailureLeavesNoPartialOutputAndKeepsAnUntouchedFile) {
    std::string printed;
    EXPECT_EQ(Call({dir / "missing.tif", "-quality", "75", dir / "new.sgi"}, &printed), 1);
    EXPECT_FALSE(vctest::Exists(dir / "new.sgi"));
    EXPECT_EQ(printed, "");

    std::ofstream(dir / "keep.sgi") << "earlier";
    EXPECT_EQ(Call({dir / "missing.tif", dir / "keep.sgi"}), 1);
    EXPECT_EQ(vctest::FileSize(dir / "keep.sgi"), 7);

    // A conversion that fails while writing (the file size limit of a child process) keeps
    // the earlier file; one that succeeds replaces it and keeps its permissions.
    ::chmod((dir / "keep.sgi").c_str(), 0640);
    vctest::Shell("convert-im6.q16 -size 400x400 plasma:fractal -compress lzw " + vctest::Quote(dir / "big.tif"));
    EXPECT_EQ(CallWithSmallFileLimit({dir / "big.tif", dir / "keep.sgi"}), 1);
    EXPECT_EQ(vctest::FileSize(dir / "keep.sgi"), 7);
    EXPECT_EQ(Call({input, dir / "keep.sgi"}), 0);
    EXPECT_EQ(vctest::Identify(dir / "keep.sgi"), "SGI 90x60");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "keep.sgi").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    for (const std::string& name : vctest::List(dir.path())) EXPECT_NE(name.rfind(".qm", 0), 0u) << name;

    // A link is followed: its file is replaced by a new one (a failure keeps both), the link
    // stays; a link to no file is refused.
    ScratchDir other;
    std::ofstream(other / "real.sgi") << "earlier";
    ASSERT_EQ(::symlink((other / "real.sgi").c_str(), (dir / "link.sgi").c_str()), 0);
    ASSERT_EQ(::stat((other / "real.sgi").c_str(), &st), 0);
    const ino_t earlier = st.st_ino;
    EXPECT_EQ(Call({dir / "missing.tif", dir / "link.sgi"}), 1);
    EXPECT_EQ(vctest::ReadText(dir / "link.sgi"), "earlier");
    EXPECT_EQ(Call({input, dir / "link.sgi"}), 0);
    EXPECT_EQ(vctest::Identify(other / "real.sgi"), "SGI 90x60");
    ASSERT_EQ(::lstat((dir / "link.sgi").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat((other / "real.sgi").c_str(), &st), 0);
    EXPECT_NE(st.st_ino, earlier) << "written in place";
    ASSERT_EQ(::symlink((other / "none.sgi").c_str(), (dir / "dangling.sgi").c_str()), 0);
    EXPECT_EQ(Call({input, dir / "dangling.sgi"}), 1);
    EXPECT_EQ(vctest::List(other.path()), std::vector<std::string>{"real.sgi"});

    // Too few words: nothing is run.
    EXPECT_EQ(Call({dir / "only.sgi"}), 1);
    EXPECT_EQ(Call({}), 1);
    EXPECT_FALSE(vctest::Exists(dir / "only.sgi"));
}
