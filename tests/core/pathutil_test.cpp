// Path helpers and the after-run actions (recorded, never performed).
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "files.h"
#include "pathutil.h"

namespace {

using vc::CPathUtil;

class PathUtilTest : public vctest::ScratchTest {};

// Records each ISystemActions call as a word, so a test can check which action ran without
// shutting anything down.
struct Recorder : vc::ISystemActions {
    std::vector<std::string> calls;
    void ShutdownSystem() override { calls.push_back("shutdown"); }
    void StandbySystem() override { calls.push_back("standby"); }
    void RestartSystem() override { calls.push_back("restart"); }
    void LogOffUser() override { calls.push_back("logoff"); }
    void ExitProgram() override { calls.push_back("exit"); }
    void OpenFolder(const std::string& folder) override { calls.push_back("open " + folder); }
};

// AFTER_NONE and codes outside the known ones (-1, 7) call nothing. AFTER_OPENFOLDER passes the
// folder unchanged, but calls nothing when it is empty. The other codes ignore the folder.
TEST(AfterAction, EachCodeCallsItsAction) {
    struct Case {
        int action;
        std::string folder;
        std::vector<std::string> calls;
    } cases[] = {
        {vc::AFTER_NONE, "/out/", {}},
        {-1, "/out/", {}},
        {7, "/out/", {}},
        {vc::AFTER_SHUTDOWN, "", {"shutdown"}},
        {vc::AFTER_STANDBY, "", {"standby"}},
        {vc::AFTER_RESTART, "", {"restart"}},
        {vc::AFTER_LOGOFF, "", {"logoff"}},
        {vc::AFTER_EXIT, "", {"exit"}},
        {vc::AFTER_OPENFOLDER, "/out/", {"open /out/"}},
        {vc::AFTER_OPENFOLDER, "", {}},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        // A new Recorder per row keeps one row's calls out of the next.
        CPathUtil().RunAfterAction(c.action, c.folder, recorder);
        EXPECT_EQ(recorder.calls, c.calls) << c.action;
    }
}

TEST_F(PathUtilTest, AppFilePathIsBesideTheProgram) {
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    // Cutting after the last '/' keeps the folder with its trailing separator, e.g. /opt/t/bin
    // gives /opt/t/.
    std::string folder = exe.substr(0, exe.rfind('/') + 1);
    // An empty name gives that folder alone, ending in '/'.
    EXPECT_EQ(CPathUtil().GetAppFilePath(""), folder);
    EXPECT_EQ(CPathUtil().GetAppFilePath("Settings.ini"), folder + "Settings.ini");
}

// Only the part before the last '/' is made: "a/b" makes a, and "x/y/z/page.jpg" makes x/y/z. A
// trailing '/' makes the whole path, and a doubled '/' adds no extra level.
TEST_F(PathUtilTest, FolderChainStopsAtTheLastSeparator) {
    CPathUtil util;
    util.CreateFolderChain("");
    util.CreateFolderChain(Path("a/b"));
    EXPECT_TRUE(std::filesystem::is_directory(Path("a")));
    EXPECT_FALSE(std::filesystem::exists(Path("a/b")));
    util.CreateFolderChain(Path("x/y/z/page.jpg"));
    EXPECT_TRUE(std::filesystem::is_directory(Path("x/y/z")));
    EXPECT_FALSE(std::filesystem::exists(Path("x/y/z/page.jpg")));
    util.CreateFolderChain(Path("out//doc/"));
    EXPECT_TRUE(std::filesystem::is_directory(Path("out/doc")));
    // A part that is a file stops the chain silently.
    vctest::WriteText(Path("file"), "");
    // "file" is a plain file, so nothing can be made under it, and the call must still return
    // quietly.
    util.CreateFolderChain(Path("file/sub/"));
    EXPECT_FALSE(std::filesystem::exists(Path("file/sub")));

    // Without any separator nothing is created (relative to the working folder).
    std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    util.CreateFolderChain("plain");
    EXPECT_FALSE(std::filesystem::exists(Path("plain")));
    std::filesystem::current_path(cwd);
}

TEST_F(PathUtilTest, FileAndFolderTests) {
    CPathUtil util;
    vctest::WriteText(Path("doc.pdf"), "%PDF");
    ::mkdir(Path("folder").c_str(), 0755);
    // A FIFO is neither a regular file nor a folder; FileExists must return false for it without
    // blocking.
    ASSERT_EQ(::mkfifo(Path("pipe.pdf").c_str(), 0644), 0);
    std::filesystem::create_symlink(Path("doc.pdf"), Path("link.pdf"));

    EXPECT_TRUE(util.FileExists(Path("doc.pdf")));
    // A link to a regular file counts as a file, so the link is followed.
    EXPECT_TRUE(util.FileExists(Path("link.pdf")));
    EXPECT_FALSE(util.FileExists(Path("folder")));
    EXPECT_FALSE(util.FileExists(Path("pipe.pdf")));  // and does not hang
    EXPECT_FALSE(util.FileExists(Path("missing")));
    EXPECT_FALSE(util.FileExists(""));

    EXPECT_TRUE(util.FolderExists(Path("folder")));
    // A folder name with a trailing '/' is still found.
    EXPECT_TRUE(util.FolderExists(Path("folder/")));
    EXPECT_FALSE(util.FolderExists(Path("doc.pdf")));
    EXPECT_FALSE(util.FolderExists(Path("missing")));
    EXPECT_FALSE(util.FolderExists(""));

    // Relative names are tested in the working folder, which no test changes.
    std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    EXPECT_TRUE(util.FileExists("doc.pdf"));
    EXPECT_TRUE(util.FolderExists("folder"));
    // "." and ".." steps in a relative name are resolved against the working folder, which the
    // helpers must leave unchanged.
    EXPECT_TRUE(util.FolderExists("./folder/../folder"));
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir_).parent_path());
    std::filesystem::current_path(cwd);
}

TEST(PathUtil, DefaultOutputRootIsInTheHomeFolder) {
    std::string home = getenv("HOME");
    // The tail is appended after the home folder and a fixed folder, with the tail's slashes kept
    // as given; the call only builds the text.
    EXPECT_EQ(CPathUtil().GetDefaultOutputRoot("/Vellumcast/"), home + "/Quenmark/Vellumcast/");
    EXPECT_EQ(CPathUtil().GetDefaultOutputRoot("/x/"), home + "/Quenmark/x/");
    EXPECT_FALSE(std::filesystem::exists(home + "/Quenmark"));  // creates nothing
}

}  // namespace
