// What a user sees of the state of things: while a run is active the disabled check boxes and
// radio buttons read grey, as the disabled buttons do; the file and folder dialogs write their
// dates in the program's Chinese locale, in a column wide enough for them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QTest>
#include <QTreeView>

#include <filesystem>
#include <functional>
#include <vector>

#include "converterapp.h"
#include "files.h"
#include "pointer.h"
#include "themedimagebutton.h"
#include "ui/dialogtemplate.h"
#include "windows.h"

namespace {

namespace stdfs = std::filesystem;
using vc::ui::GetDlgItem;
using FileList = vc::CFileListPage;
using Watch = vc::CWatchFolderPage;
using Options = vc::COptionsPage;

// The darkest grey of a button's text, right of its box: black text gives 0..60, the disabled
// grey (109) 90 and above.
int DarkestText(QWidget* button) {
    const QImage shot = vctest::Grab(button);
    int darkest = 255;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 18; x < shot.width(); ++x) darkest = std::min(darkest, qGray(shot.pixel(x, y)));
    return darkest;
}

void ExpectText(QWidget* page, const std::vector<int>& ids, bool grey) {
    for (int id : ids) {
        QWidget* w = GetDlgItem(page, id);
        EXPECT_EQ(w->isEnabled(), !grey) << id;
        const int darkest = DarkestText(w);
        if (grey) {
            EXPECT_GE(darkest, 90) << id;
        } else {
            EXPECT_LE(darkest, 60) << id;
        }
    }
}

using LookTest = wintest::MainWindowTest;

TEST_F(LookTest, DisabledBoxesReadGreyWhileWatching) {
    stdfs::create_directories(Path("in"));
    stdfs::create_directories(Path("out"));
    vc::Settings settings(ini_);
    settings.SetText("input", Path("in/"));
    settings.SetText("doutput", Path("out/"));
    settings.SetInt("runsec", 1);
    settings.SetText("second", "60");
    vc::CMainDlg& dlg = Open();
    ShowSlot(2);
    vc::CWatchFolderPage& page = dlg.WatchFolderPage();
    const std::vector<int> boxes = {Watch::kIncludeSubfoldersCheck, Watch::kDeleteSourceCheck,
                                    Watch::kFolderPerPdfCheck,      Watch::kKeepSubfoldersCheck,
                                    Watch::kStartWithSessionCheck,  Watch::kAutorunCheck,
                                    Watch::kIntervalCheck};
    ExpectText(&page, boxes, false);
    vctest::ClickCentre(GetDlgItem(&page, Watch::kStartStopButton));
    ASSERT_TRUE(page.IsRunning());
    ExpectText(&page, boxes, true);
    // The buttons, as before.
    ExpectText(&page, {Watch::kBrowseInputButton, Watch::kBrowseOutputButton, Watch::kSettingsButton}, true);
    vctest::ClickCentre(GetDlgItem(&page, Watch::kStartStopButton));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.IsRunning(); }, 10000));
    ExpectText(&page, boxes, false);
}

TEST_F(LookTest, DisabledRadiosReadGreyWhileConverting) {
    vc::CMainDlg& dlg = Open();
    vc::CFileListPage& page = dlg.FileListPage();
    page.AddChosenFiles({QString::fromStdString(Copy(vctest::RunDocs().a, "a.pdf"))});
    page.ConvertButton()->setEnabled(true);
    const std::vector<int> boxes = {FileList::kSaveInSourceRadio, FileList::kSaveInTargetRadio,
                                    FileList::kFolderPerPdfCheck};
    ExpectText(&page, boxes, false);
    vctest::ClickCentre(page.ConvertButton());
    // The run reports its end through the event loop: until then the page stays locked.
    ASSERT_TRUE(page.IsConverting());
    ExpectText(&page, boxes, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.IsConverting(); }, 30000));
    ExpectText(&page, boxes, false);
}

// Every file and folder dialog of the program, as the user opens it.
TEST_F(LookTest, FileDialogsWriteChineseDatesThatFit) {
    const std::string folder = Path("dates/");
    stdfs::create_directories(folder + "sub");
    Copy(vctest::RunDocs().a, "dates/x.pdf");
    vc::Settings(ini_).SetText("OpenFile", folder);
    vc::Settings(ini_).SetText("openDir", folder);
    vc::Settings(ini_).SetInt("log", 1);
    vc::CMainDlg& dlg = Open();
    vc::CFileListPage& list = dlg.FileListPage();
    vctest::ClickCentre(GetDlgItem(&list, FileList::kSaveInTargetRadio));  // the target folder's "..." is enabled
    list.OutputFolderEdit()->setText(QString::fromStdString(folder));
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    const QString expected =
        chinese.toString(QFileInfo(QString::fromStdString(folder + "sub")).lastModified(), QLocale::ShortFormat);
    ASSERT_NE(expected, QLocale::system().toString(QFileInfo(QString::fromStdString(folder + "sub")).lastModified(),
                                                   QLocale::ShortFormat));

    const struct {
        int slot;
        int id;
    } openers[] = {{1, FileList::kAddFilesButton},     {1, FileList::kAddFolderButton},
                   {1, FileList::kBrowseOutputButton}, {2, Watch::kBrowseInputButton},
                   {2, Watch::kBrowseOutputButton},    {3, Options::kBrowseLogFolderButton}};
    for (const auto& opener : openers) {
        SCOPED_TRACE("button " + std::to_string(opener.id));
        ShowSlot(opener.slot);
        vc::CPage* pages[] = {&dlg.FileListPage(), &dlg.WatchFolderPage(), &dlg.OptionsPage()};
        QString shown;
        int width = 0, needed = 0;
        vctest::OnNextModal look([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_TRUE(dialog);
            dialog->setDirectory(QString::fromStdString(folder));
            auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            ASSERT_TRUE(view);
            const QModelIndex sub = wintest::WaitForEntry(view, "sub", 3);
            EXPECT_TRUE(sub.isValid());
            width = view->header()->sectionSize(3);
            shown = wintest::ShownText(view, sub);
            needed = view->fontMetrics().horizontalAdvance(shown) + 8;
            dialog->reject();
        });
        vctest::ClickCentre(GetDlgItem(pages[opener.slot - 1], opener.id));
        EXPECT_TRUE(look.Ran());
        EXPECT_EQ(shown, expected);
        EXPECT_GE(width, needed);
    }
}

}  // namespace
