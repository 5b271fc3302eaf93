// The watched-folder page inside the main window, offscreen: the folder checks at Start, the
// autostart entry, the automatic start, a run from Start to its end and a stop, and the page's
// keys. Conversions use the real engine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "converterapp.h"
#include "files.h"
#include "gui.h"
#include "mainwnd.h"
#include "pointer.h"
#include "settings.h"
#include "ui/dialogtemplate.h"
#include "ui/messagebox.h"

namespace {

namespace stdfs = std::filesystem;
using enum vc::CWatchFolderPage::Control;

// Copies the PDF fixture over the path, then sets its access and modification times one minute
// before now; the result of utimensat is not checked, so if the call fails the copy keeps its
// fresh times.
void PutPdf(const std::string& fixture, const std::string& path) {
    stdfs::copy_file(vctest::PdfFixture(fixture), path, stdfs::copy_options::overwrite_existing);
    const timespec past[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), past, 0);
}

// Each change of a widget's enabled state, in order.
class EnabledChanges : public QObject {
public:
    // Installs itself as an event filter on the widget when it is built, so only changes made
    // after construction are recorded.
    explicit EnabledChanges(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
    // The enabled state read right after each EnabledChange event; a disable followed by an enable
    // gives {false, true}.
    std::vector<bool> seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // isEnabled() is read as the event arrives, so each entry is the state that the change
        // produced.
        if (watched == widget_ && event->type() == QEvent::EnabledChange) seen.push_back(widget_->isEnabled());
        // Returning false passes every event on to the widget unchanged.
        return false;
    }

private:
    QWidget* widget_;
};

class WatchPageTest : public vctest::ScratchTest {
protected:
    // The input and output folders are created empty for each test, while Settings.ini is left for
    // each test to fill before Open.
    void SetUp() override {
        ini_ = dir_ + "Settings.ini";
        in_ = dir_ + "in/";
        out_ = dir_ + "out/";
        stdfs::create_directories(in_);
        stdfs::create_directories(out_);
    }
    // The page's run is joined before the window is destroyed; a test that never calls Open has no
    // window and skips both steps.
    void TearDown() override {
        if (dlg_) {
            dlg_->WatchFolderPage().JoinRun();
            dlg_.reset();
        }
    }

    // A new Settings object on the file at each call, so a read made after a click sees what the
    // window has written by then.
    vc::Settings Ini() const { return vc::Settings(ini_); }

    // The main window built from the settings file (an "autorun" start happens here).
    vc::CMainDlg& Open() {
        // Each test writes the keys it needs into the file before this call.
        dlg_ = std::make_unique<vc::CMainDlg>(ini_);
        dlg_->Create();
        dlg_->show();
        return *dlg_;
    }
    vc::CWatchFolderPage& Page() { return dlg_->WatchFolderPage(); }
    // Looks up a page control by its Control id.
    QWidget* Item(int id) { return vc::ui::GetDlgItem(&Page(), id); }
    QString Status() { return Page().StatusText()->text(); }

    // The second navigation slot, clicked.
    void ShowWatchPage() {
        // HIT_SLOT1 + 1 is the second slot; the click lands at the centre of its hit rectangle,
        // and the asserts stop the test unless page 2 became current and visible.
        vctest::ClickAt(dlg_.get(), dlg_->HitRectangle(vc::CMainDlg::HIT_SLOT1 + 1).center());
        ASSERT_EQ(dlg_->CurrentPage(), 2);
        ASSERT_TRUE(Page().isVisible());
    }
    // A click in the middle of a control, as the mouse sends it.
    void Click(vc::CWatchFolderPage::Control id) { vctest::ClickCentre(Item(id)); }
    // Polls until the window is not busy and the page has no run, for up to ms milliseconds (20 s
    // by default); returns false on timeout.
    bool WaitIdle(int ms = 20000) {
        return QTest::qWaitFor([this] { return !dlg_->IsBusy() && !Page().IsRunning(); }, ms);
    }

    std::string ini_, in_, out_;
    std::unique_ptr<vc::CMainDlg> dlg_;
};

TEST_F(WatchPageTest, StartRefusesMissingFoldersAndLeavesTheWindowIdle) {
    Open();
    ShowWatchPage();
    // Two scripted Ok answers, one for each refusal box raised by the two Start clicks below;
    // Shown() keeps each box's text, title and icon.
    vc::ui::MessageBoxScript boxes({QMessageBox::Ok, QMessageBox::Ok});
    // Marking the window busy first checks that a refused Start clears the busy state, and not
    // only that it never sets it.
    dlg_->OnConvertBusy(1);  // as at an automatic start
    // Both folder edits are still empty here, so this refusal is the one about the input folder.
    Click(kStartStopButton);
    EXPECT_FALSE(dlg_->IsBusy());
    EXPECT_FALSE(Page().IsRunning());

    // An output folder removed after it was chosen.
    Page().InputFolderEdit()->setText(QString::fromStdString(in_));
    // The input folder now exists, so this Start passes the input check and is refused for the
    // output folder alone.
    Page().OutputFolderEdit()->setText(QString::fromStdString(dir_ + "gone/"));
    Click(kStartStopButton);
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("您必须选择一个文件夹进行监视。"));
    EXPECT_EQ(boxes.Shown()[0].title, QStringLiteral("Vellumcast"));
    EXPECT_EQ(boxes.Shown()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.Shown()[1].text, QStringLiteral("您必须选择保存图像文件的输出文件夹。"));
    EXPECT_FALSE(dlg_->IsBusy());
    // After both refusals the button keeps its idle label and browsing stays enabled.
    EXPECT_EQ(qobject_cast<QPushButton*>(Item(kStartStopButton))->text(), QStringLiteral("开始"));
    EXPECT_TRUE(Item(kBrowseInputButton)->isEnabled());
}

TEST_F(WatchPageTest, StartWithTheSessionWritesAndRemovesTheAutostartEntry) {
    // The entry is placed under XDG_CONFIG_HOME, which the test environment must set.
    const std::string entry = std::string(std::getenv("XDG_CONFIG_HOME")) + "/autostart/Vellumcast.desktop";
    Open();
    ShowWatchPage();
    Click(kStartWithSessionCheck);
    ASSERT_TRUE(stdfs::exists(entry));
    const std::string text = vctest::ReadText(entry);
    // The Exec line must name the running binary as /proc/self/exe resolves it.
    EXPECT_NE(text.find("\nExec=" + stdfs::read_symlink("/proc/self/exe").string() + "\n"), std::string::npos) << text;
    // The key follows only when the page's keys are written (on hiding).
    EXPECT_EQ(Ini().GetInt("winstart"), 0);
    // Unchecking removes the entry at once.
    Click(kStartWithSessionCheck);
    EXPECT_FALSE(stdfs::exists(entry));
    // Checked again, then the first slot is clicked, which hides the page and so stores winstart
    // as 1.
    Click(kStartWithSessionCheck);
    vctest::ClickAt(dlg_.get(), dlg_->HitRectangle(vc::CMainDlg::HIT_SLOT1).center());
    EXPECT_EQ(Ini().GetInt("winstart"), 1);
}

TEST_F(WatchPageTest, AutorunStartsAtTheFirstShowingAndConverts) {
    PutPdf("same_size.pdf", in_ + "a.pdf");
    const vc::Settings ini = Ini();
    // The keys are written before the window is built, so the automatic start happens inside Open.
    ini.SetInt("autorun", 1);
    ini.SetText("input", in_);
    ini.SetText("doutput", out_);
    ini.SetInt("del_success", 1);
    Open();
    // The window opens on page 2 and is already busy, with no click.
    EXPECT_EQ(dlg_->CurrentPage(), 2);
    EXPECT_TRUE(dlg_->IsBusy());
    ASSERT_TRUE(WaitIdle());
    // One JPEG per page, numbered from 0001 after the source's base name.
    for (const char* name : {"a0001.jpg", "a0002.jpg", "a0003.jpg"}) EXPECT_TRUE(stdfs::exists(out_ + name)) << name;
    // Because del_success is 1, the source is removed once it has been converted.
    EXPECT_FALSE(stdfs::exists(in_ + "a.pdf"));
    EXPECT_EQ(qobject_cast<QPushButton*>(Item(kStartStopButton))->text(), QStringLiteral("开始"));
    EXPECT_TRUE(Item(kStartStopButton)->isEnabled());
    EXPECT_TRUE(Item(kDeleteSourceCheck)->isEnabled());
    EXPECT_EQ(Status(), QString());  // cleared as the one pass ends
}

TEST_F(WatchPageTest, AutorunWithAMissingFolderShowsTheErrorAndIdles) {
    const vc::Settings ini = Ini();
    ini.SetInt("autorun", 1);
    ini.SetText("doutput", out_);
    // One Ok for the single box: only doutput is set, not input.
    vc::ui::MessageBoxScript boxes({QMessageBox::Ok});
    Open();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("您必须选择一个文件夹进行监视。"));
    // Even when the start is refused, the automatic start still shows page 2.
    EXPECT_EQ(dlg_->CurrentPage(), 2);
    EXPECT_FALSE(dlg_->IsBusy());
    EXPECT_FALSE(Page().IsRunning());
}

TEST_F(WatchPageTest, StopDuringTheIntervalWait) {
    PutPdf("basic.pdf", in_ + "a.pdf");
    const vc::Settings ini = Ini();
    ini.SetText("input", in_);
    ini.SetText("doutput", out_);
    // With runsec 1 and second at 4, the run waits 4 s between passes instead of ending.
    ini.SetInt("runsec", 1);
    ini.SetText("second", "4");
    Open();
    ShowWatchPage();
    // The seconds edit is enabled before Start because runsec is set.
    EXPECT_TRUE(Item(kIntervalSecondsEdit)->isEnabled());
    Click(kStartStopButton);
    EXPECT_TRUE(dlg_->IsBusy());
    auto* start = qobject_cast<QPushButton*>(Item(kStartStopButton));
    EXPECT_EQ(start->text(), QStringLiteral("停止"));
    // While the run lasts every setting control is disabled; the two open-folder buttons checked
    // next stay usable.
    for (int id : {kBrowseInputButton, kBrowseOutputButton, kIncludeSubfoldersCheck, kDeleteSourceCheck,
                   kKeepSubfoldersCheck, kFolderPerPdfCheck, kStartWithSessionCheck, kAutorunCheck,
                   kIntervalSecondsEdit, kSettingsButton, kIntervalCheck})
        EXPECT_FALSE(Item(id)->isEnabled()) << id;
    for (int id : {kOpenInputButton, kOpenOutputButton}) EXPECT_TRUE(Item(id)->isEnabled()) << id;
    // The first pass looks at the source, the second moves it aside; the run then waits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stdfs::exists(in_ + "_converted/a.pdf"); }, 20000));
    EXPECT_TRUE(stdfs::exists(out_ + "a0001.jpg"));
    // The button is disabled at once and enabled again when the worker has ended (which may be
    // before the click returns).
    EnabledChanges changes(start);
    Click(kStartStopButton);
    ASSERT_TRUE(WaitIdle(5000));
    // Exactly two changes: disabled by the stop click, then enabled again once the run has ended.
    EXPECT_EQ(changes.seen, (std::vector<bool>{false, true}));
    EXPECT_TRUE(start->isEnabled());
    EXPECT_EQ(start->text(), QStringLiteral("开始"));
    EXPECT_EQ(Status(), QString());
    EXPECT_TRUE(Item(kIntervalSecondsEdit)->isEnabled());
}

TEST_F(WatchPageTest, KeysAreReadAtTheFirstShowingAndWrittenOnHiding) {
    const vc::Settings ini = Ini();
    // This folder does not exist yet.
    ini.SetText("input", dir_ + "new/in/");  // created at the first showing
    ini.SetText("doutput", out_);
    ini.SetInt("subdir", 1);
    ini.SetInt("keepsub", 1);
    ini.SetText("second", "12");
    Open();
    ShowWatchPage();
    EXPECT_TRUE(stdfs::is_directory(dir_ + "new/in/"));
    EXPECT_TRUE(qobject_cast<QCheckBox*>(Item(kIncludeSubfoldersCheck))->isChecked());
    EXPECT_TRUE(qobject_cast<QCheckBox*>(Item(kKeepSubfoldersCheck))->isChecked());
    // runsec is not set in this test, so the seconds edit starts disabled until the interval check
    // is clicked.
    EXPECT_FALSE(Item(kIntervalSecondsEdit)->isEnabled());
    Click(kIntervalCheck);
    EXPECT_TRUE(Item(kIntervalSecondsEdit)->isEnabled());
    QLineEdit* seconds = Page().IntervalSecondsEdit();
    seconds->setFocus();
    seconds->selectAll();
    // Typing "7a8912" over the selected "12" leaves "789": the letter is refused and the digits
    // after the third are dropped.
    QTest::keyClicks(seconds, "7a8912");
    EXPECT_EQ(seconds->text(), QStringLiteral("789"));
    // Turns del_success on from its unset state.
    Click(kDeleteSourceCheck);

    // Hiding the page writes every key, and each one is read back below through a fresh Settings
    // object.
    vctest::ClickAt(dlg_.get(), dlg_->HitRectangle(vc::CMainDlg::HIT_SLOT1).center());
    EXPECT_EQ(Ini().GetText("input"), dir_ + "new/in/");
    EXPECT_EQ(Ini().GetText("doutput"), out_);
    EXPECT_EQ(Ini().GetInt("runsec"), 1);
    EXPECT_EQ(Ini().GetInt("del_success"), 1);
    EXPECT_EQ(Ini().GetInt("keepsub"), 1);
    EXPECT_EQ(Ini().GetText("second"), "789");

    // "设置" confirmed: the defaults are read again and the file-list page is told.
    ShowWatchPage();
    // Written to the file while the page is shown, before the dialog opens.
    Ini().SetText("xdpi", "300");
    // Accepts the next modal dialog, which is the one the settings button opens.
    vctest::OnNextModal confirm([](QWidget* dialog) { qobject_cast<QDialog*>(dialog)->accept(); });
    Click(kSettingsButton);
    EXPECT_TRUE(confirm.Ran());
    EXPECT_EQ(Ini().GetInt("isSet"), 1);
}

}  // namespace
