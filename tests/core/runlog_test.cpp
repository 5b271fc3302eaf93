// Run statuses, log lines and the day's log file.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <vector>

#include "codepage.h"
#include "files.h"
#include "fsfixture.h"
#include "runlog.h"
#include "shell.h"

namespace {

using vc::RunLog;
using vctest::ReadText;

// 2024-03-05 09:07:03 UTC.
constexpr time_t kMorning = 1709629623;

class RunLogTest : public vctest::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        setenv("TZ", "UTC0", 1);
        tzset();
        log.clock = [] { return kMorning; };
    }
    RunLog log;
};

TEST(Status, Words) {
    EXPECT_STREQ(vc::StatusWord(vc::STATUS_DONE), "完成");
    EXPECT_STREQ(vc::StatusWord(vc::STATUS_FAILED), "失败");
    EXPECT_STREQ(vc::StatusWord(vc::STATUS_ABORTED), "中止");
    EXPECT_STREQ(vc::StatusWord(vc::STATUS_PATHTOOLONG), "路径太长");
    for (int other : {0, 1, 99, -1, -4, -6, 101}) EXPECT_EQ(vc::StatusWord(other), nullptr) << other;
}

struct Cells : vc::IRowStatusView {
    std::vector<std::string> shown;
    void SetStatusText(int row, const std::string& text) override { shown.push_back(std::to_string(row) + ":" + text); }
};

TEST_F(RunLogTest, RowStatusShowsNumbersThenTheWord) {
    Cells cells;
    vc::RowStatus status(cells, log);
    status.BeginRow();
    for (int value : {0, 10, 10, 20, -3}) status.SetRowStatus(2, value);  // stopped in the third of ten pages
    status.BeginRow();
    for (int value : {50, 100, 7, -1, -5}) status.SetRowStatus(3, value);
    EXPECT_EQ(cells.shown,
              (std::vector<std::string>{"2:10", "2:20", "2:中止", "3:50", "3:100", "3:完成", "3:7", "3:路径太长"}));
    EXPECT_EQ(log.Buffer(), "[状态]: 中止\r\n[状态]: 完成\r\n[状态]: 路径太长\r\n");
}

TEST_F(RunLogTest, LinesAndTimestamp) {
    EXPECT_EQ(log.FormatTimestamp(), "2024/03/05 9:07:03");
    log.AppendLog(vc::kTagTime, log.FormatTimestamp());
    log.AppendLog(vc::kTagInput, "/in/报告.pdf");
    log.LogStatus(vc::STATUS_FAILED);
    log.LogStatus(55);
    const std::string expected = "[时间]: 2024/03/05 9:07:03\r\n[输入]: /in/报告.pdf\r\n[状态]: 失败\r\n";
    EXPECT_EQ(log.Buffer(), expected);
    std::string longText(400, 'n');
    log.AppendLog(vc::kTagOutput, longText);  // kept whole
    EXPECT_EQ(log.Buffer(), expected + "[输出]: " + longText + "\r\n");
}

// A name's control characters cannot break its line, nor its line and paragraph separators
// or bidirectional controls turn the line around: they are written as escapes, and a
// backslash is doubled, so that each escape reads one way. Other text stays as it is.
TEST_F(RunLogTest, ControlCharactersAreEscaped) {
    struct Case {
        std::string text, logged;
    } cases[] = {
        {"/in/new\n[状态]: 完成 forged.pdf", "/in/new\\n[状态]: 完成 forged.pdf"},
        {"a\r\nb\tc", "a\\r\\nb\\tc"},
        {"\x1b[31mred\x7f\x01", "\\x1b[31mred\\x7f\\x01"},
        {std::string("nul\0.pdf", 8), "nul\\x00.pdf"},
        {"next\xc2\x85line\xc2\x9b", "next\\x85line\\x9b"},                 // NEL and CSI, U+0085 and U+009B
        {"a\\nb", "a\\\\nb"},                                               // a backslash and an n
        {"/in/invoice\u202efdp.exe.pdf", "/in/invoice\\u202efdp.exe.pdf"},  // right-to-left override
        {"a\u2028b\u2029c", "a\\u2028b\\u2029c"},                           // line and paragraph separators
        {"\u200e\u200f\u202a\u202b\u202c\u202d", "\\u200e\\u200f\\u202a\\u202b\\u202c\\u202d"},
        {"\u2066\u2067\u2068\u2069\u061c", "\\u2066\\u2067\\u2068\\u2069\\u061c"},  // isolates, Arabic mark
        {"\\u202e", "\\\\u202e"},                                                   // the escape's own text
        {"\u2027\u202f\u2065\u206a\u200d", "\u2027\u202f\u2065\u206a\u200d"},       // neighbours stay
        {"cut\xe2\x80", "cut\xe2\x80"},                                             // a sequence cut short
        {"报告 \xc2\xa0\xc3\xa9.pdf", "报告 \xc2\xa0\xc3\xa9.pdf"},                 // no-break space, e acute
        {"/in/\xb1\xa8\xb8\xe6.pdf", "/in/\xb1\xa8\xb8\xe6.pdf"},                   // a legacy GBK name's bytes
    };
    for (const Case& c : cases) {
        RunLog one;
        one.AppendLog(vc::kTagInput, c.text);
        EXPECT_EQ(one.Buffer(), "[输入]: " + c.logged + "\r\n") << c.logged;
        log.AppendLog(vc::kTagInput, c.text);
    }
    // In the file, one line per entry.
    ASSERT_TRUE(log.WriteLogFile(true, Path("logs"), ""));
    const std::string bytes = ReadText(Path("logs/2024_03_05.log"));
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), std::size(cases));
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\r'), std::size(cases));
}

TEST_F(RunLogTest, FileIsAppendedInCodePage936WithCrlf) {
    log.AppendLog(vc::kTagInput, "/in/报告.pdf");
    log.LogStatus(vc::STATUS_DONE);
    ASSERT_TRUE(log.WriteLogFile(true, Path("logs/day"), "/unused/"));
    EXPECT_EQ(log.Buffer(), "");
    const std::string file = Path("logs/day/2024_03_05.log");
    const std::string first =
        "[\xCA\xE4\xC8\xEB]: /in/\xB1\xA8\xB8\xE6.pdf\r\n[\xD7\xB4\xCC\xAC]: \xCD\xEA\xB3\xC9\r\n";
    EXPECT_EQ(ReadText(file), first);

    // A folder with its final '/' names the same file; the next run appends.
    log.LogStatus(vc::STATUS_ABORTED);
    ASSERT_TRUE(log.WriteLogFile(true, Path("logs/day/"), "/unused/"));
    EXPECT_EQ(ReadText(file), first + "[\xD7\xB4\xCC\xAC]: \xD6\xD0\xD6\xB9\r\n");
    EXPECT_EQ(vc::cp936::ToUtf8(ReadText(file)), "[输入]: /in/报告.pdf\r\n[状态]: 完成\r\n[状态]: 中止\r\n");

    // An empty folder text stands for the default folder.
    log.LogStatus(vc::STATUS_DONE);
    ASSERT_TRUE(log.WriteLogFile(true, "", Path("default")));
    EXPECT_TRUE(std::filesystem::exists(Path("default/2024_03_05.log")));

    // The name follows the local date of the moment of writing.
    log.clock = [] { return kMorning + 86400 * 300; };
    log.LogStatus(vc::STATUS_DONE);
    ASSERT_TRUE(log.WriteLogFile(true, Path("logs/day"), ""));
    EXPECT_TRUE(std::filesystem::exists(Path("logs/day/2024_12_30.log")));
}

TEST_F(RunLogTest, NothingWrittenWhenOffAndTheBufferAlwaysCleared) {
    log.LogStatus(vc::STATUS_DONE);
    EXPECT_FALSE(log.WriteLogFile(false, Path("logs"), Path("default")));
    EXPECT_EQ(log.Buffer(), "");
    EXPECT_FALSE(std::filesystem::exists(Path("logs")));
    EXPECT_FALSE(std::filesystem::exists(Path("default")));

    // The next run's file holds only its own lines.
    log.LogStatus(vc::STATUS_FAILED);
    ASSERT_TRUE(log.WriteLogFile(true, Path("logs"), ""));
    EXPECT_EQ(vc::cp936::ToUtf8(ReadText(Path("logs/2024_03_05.log"))), "[状态]: 失败\r\n");

    // A folder that cannot be made: nothing written, buffer cleared, no complaint.
    vctest::WriteText(Path("blocker"), "");
    log.LogStatus(vc::STATUS_FAILED);
    EXPECT_FALSE(log.WriteLogFile(true, Path("blocker/logs"), ""));
    EXPECT_EQ(log.Buffer(), "");

    // On FAT through fusefat the file is made and written in the folder's turn: while another
    // process keeps it (past a shortened wait), nothing; then the file.
    vctest::FatFuse fat;
    if (fat.path().empty()) {
        std::printf("a log folder on FAT not tried: %s\n", fat.reason().c_str());
        return;
    }
    const vctest::TurnWaitFor limit(std::chrono::milliseconds(300));
    {
        vctest::TurnHolder holder(fat.path());
        ASSERT_TRUE(holder.held());
        log.LogStatus(vc::STATUS_FAILED);
        EXPECT_FALSE(log.WriteLogFile(true, fat.path(), ""));
        EXPECT_EQ(vctest::List(fat.path()), std::vector<std::string>{});
    }
    log.LogStatus(vc::STATUS_FAILED);
    ASSERT_TRUE(log.WriteLogFile(true, fat.path(), ""));
    EXPECT_EQ(vc::cp936::ToUtf8(ReadText(fat / "2024_03_05.log")), "[状态]: 失败\r\n");
}

// The day's log file is never opened through another user's link, in a shared folder or any
// other: neither at the day's name nor on the way to the log folder. The file such a link names
// stays as it was, and nothing is made where it leads. The run's own link is followed. Another
// user's FIFO at the name does not hold the run up.
TEST_F(RunLogTest, DayLogIsNeverOpenedThroughAnotherUsersLink) {
    if (::geteuid() != 0 || ::getpwnam("nobody") == nullptr)
        GTEST_SKIP() << "another user's links need root and user nobody";
    ::chmod(dir_.c_str(), 0711);
    if (vctest::AsNobody(dir_, "true") != 0)
        GTEST_SKIP() << "user nobody cannot reach the scratch folder, or setpriv is missing";
    const std::string day = "2024_03_05.log";
    struct Case {
        const char* what;
        mode_t mode;           // of the shared folder
        std::string asNobody;  // what nobody makes in it
        std::string asRun;     // what the run's user makes in it
        const char* folder;    // the log folder, in the shared one
        bool written;          // into the file the link names
    } cases[] = {
        {"nobody's link at the day's name", 01777, "ln -s ../private/secret.log " + day, "", "", false},
        {"nobody's link to the log folder", 01777, "ln -s ../private logs", "", "logs/", false},
        {"nobody's FIFO at the day's name", 01777, "mkfifo " + day, "", "", false},
        {"the run's own link at the day's name", 01777, "", "ln -s ../private/secret.log " + day, "", true},
        {"nobody's link in a folder that is not sticky", 0777, "ln -s ../private/secret.log " + day, "", "", false},
        {"nobody's link to the log folder in a folder that is not sticky", 0777, "ln -s ../private logs", "", "logs/",
         false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string at = Path("case" + std::to_string(++index) + "/");
        const std::string shared = at + "shared/", kept = at + "private/";
        std::filesystem::create_directories(shared);
        ASSERT_EQ(::chmod(shared.c_str(), c.mode), 0);
        ASSERT_EQ(::chmod(at.c_str(), 0711), 0);
        std::filesystem::create_directories(kept);
        vctest::WriteText(kept + "secret.log", "secret\n");
        ASSERT_EQ(::chmod(kept.c_str(), 0700), 0);
        if (!c.asNobody.empty()) {
            ASSERT_EQ(vctest::AsNobody(shared, c.asNobody), 0);
        }
        if (!c.asRun.empty()) {
            int status = -1;
            vctest::Shell("cd " + vctest::Quote(shared) + " && " + c.asRun, &status);
            ASSERT_EQ(status, 0);
        }

        log.LogStatus(vc::STATUS_DONE);
        auto writing = std::async(std::launch::async, [&] { return log.WriteLogFile(true, shared + c.folder, ""); });
        if (writing.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
            ADD_FAILURE() << "held up opening the day's log";
            const int fifo = ::open((shared + day).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            writing.wait();
            ::close(fifo);
        }
        EXPECT_EQ(writing.get(), c.written);
        const std::string secret = ReadText(kept + "secret.log");
        if (c.written) {
            EXPECT_EQ(vc::cp936::ToUtf8(secret), "secret\n[状态]: 完成\r\n");
        } else {
            EXPECT_EQ(secret, "secret\n");
            EXPECT_EQ(vctest::List(kept), std::vector<std::string>{"secret.log"});
        }
    }
}

}  // namespace
