// What a user sees of the state of things: while a run is active the disabled check boxes and
// radio buttons read grey, as the disabled buttons do; the file and folder dialogs write their
// dates in the program's Chinese locale, in a column wide enough for them, and the file dialogs
// their files' sizes whole, in the program's font.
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
#include "ui/look.h"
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
    // The scan starts at x = 18 so the check box or radio indicator is skipped and only the
    // label's pixels count.
    const QImage shot = vctest::Grab(button);
    int darkest = 255;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 18; x < shot.width(); ++x) darkest = std::min(darkest, qGray(shot.pixel(x, y)));
    return darkest;
}

// Each id is checked twice: its enabled state must be the opposite of grey, and its darkest drawn
// text must fall in the matching band, 90 or more when grey, 60 or less when not.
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

// The settings are written before Open, so the watch page starts with the in/ and out/ folders and
// the interval already filled in.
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
    // The first click starts watching and the second stops it; stopping can take a while, so the
    // last check waits up to 10 seconds for IsRunning to turn false.
    vctest::ClickCentre(GetDlgItem(&page, Watch::kStartStopButton));
    ASSERT_TRUE(page.IsRunning());
    ExpectText(&page, boxes, true);
    // The buttons, as before.
    ExpectText(&page, {Watch::kBrowseInputButton, Watch::kBrowseOutputButton, Watch::kSettingsButton}, true);
    vctest::ClickCentre(GetDlgItem(&page, Watch::kStartStopButton));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.IsRunning(); }, 10000));
    ExpectText(&page, boxes, false);
}

// The file is added directly rather than through the dialog, and the convert button is then
// enabled by hand.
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
    // Both keys point at dates/, so the file and folder dialogs can open there.
    vc::Settings(ini_).SetText("OpenFile", folder);
    vc::Settings(ini_).SetText("openDir", folder);
    vc::Settings(ini_).SetInt("log", 1);
    vc::CMainDlg& dlg = Open();
    vc::CFileListPage& list = dlg.FileListPage();
    vctest::ClickCentre(GetDlgItem(&list, FileList::kSaveInTargetRadio));  // the target folder's "..." is enabled
    list.OutputFolderEdit()->setText(QString::fromStdString(folder));
    // expected is the Chinese short form of sub's modification time. The ASSERT_NE makes sure the
    // system locale writes it differently; otherwise a dialog in the wrong locale would still
    // pass.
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
        // Slots are counted from 1, so pages[opener.slot - 1] is the page that holds the opener's
        // button.
        vc::CPage* pages[] = {&dlg.FileListPage(), &dlg.WatchFolderPage(), &dlg.OptionsPage()};
        QString shown;
        int width = 0, needed = 0;
        // The handler runs once the dialog is modal. It moves the dialog to dates/, waits for the
        // sub row's date in column 3, and records the column width, the text shown and the width
        // that text needs plus 8 pixels. It then rejects the dialog so the click returns.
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

// The dialogs that list files, as the user opens them: "添加", and the Save-As question of a run
// ("总是询问") moved to the folder by typing it; each size is drawn whole in the program's font.
TEST_F(LookTest, FileDialogsWriteWholeSizes) {
    const std::string folder = Path("sizes/");
    stdfs::create_directories(folder);
    // The widest texts of each unit ("1023 bytes", "1023.99 KiB"...), and the one that was cut.
    const long long kib = 1024, mib = kib * kib, gib = mib * kib;
    // Each size is just under the next unit. For example, kib * kib - kib / 100 = 1048576 - 10 =
    // 1048566 bytes, which shows as 1023.99 KiB.
    const std::vector<long long> sizes = {1023, 300000, kib * kib - kib / 100, mib * kib - mib / 100,
                                          gib * kib - gib / 100};
    std::vector<QString> names;
    for (size_t i = 0; i < sizes.size(); ++i) {
        for (const char* type : {".pdf", ".jpg"}) {
            const std::string path = folder + "f" + std::to_string(i) + type;
            vctest::WriteText(path, "");
            stdfs::resize_file(path, static_cast<uintmax_t>(sizes[i]));  // sparse
        }
        // Names are kept without an extension, so the same list checks the .pdf files in the add
        // dialog and the .jpg files in the Save-As dialog.
        names.push_back(QStringLiteral("f%1").arg(i));
    }
    const std::string a = Copy(vctest::RunDocs().a, "a.pdf");
    Copy(vctest::RunDocs().a, "a0001.jpg");  // taken: the question comes at page 1
    vc::Settings(ini_).SetText("OpenFile", folder);
    vc::Settings(ini_).SetInt("exists", vc::EXISTS_ASK);
    vc::CMainDlg& dlg = Open();
    FileList& page = dlg.FileListPage();

    // For each name, this waits for its size cell in column 1. It checks that the cell is drawn
    // with text, in the family and pixel size of the dialog font, and that the text's width fits
    // in the cell's room.
    const auto expectWhole = [&](QFileDialog* dialog, const char* type) {
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_TRUE(view && view->isVisible());
        for (const QString& name : names) {
            SCOPED_TRACE(name.toStdString() + type);
            const QModelIndex size = wintest::WaitForEntry(view, name + QString::fromLatin1(type), 1);
            ASSERT_TRUE(size.isValid());
            const wintest::DrawnCell cell = wintest::DrawnCellOf(view, size);
            ASSERT_FALSE(cell.text.isEmpty());
            EXPECT_EQ(cell.font.family(), vc::ui::DialogFont().family());
            EXPECT_EQ(cell.font.pixelSize(), vc::ui::DialogFont().pixelSize());
            EXPECT_LE(QFontMetrics(cell.font).horizontalAdvance(cell.text), cell.room)
                << cell.text.toStdString() << " in " << cell.room << " pixels";
        }
    };
    bool ran = false;
    vctest::OnNextModal add([&](QWidget* w) {
        ran = true;
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_TRUE(dialog);
        expectWhole(dialog, ".pdf");
        dialog->reject();
    });
    vctest::ClickCentre(GetDlgItem(&page, FileList::kAddFilesButton));
    EXPECT_TRUE(ran);

    page.AddChosenFiles({QString::fromStdString(a)});
    page.ConvertButton()->setEnabled(true);
    ran = false;
    // The Save-As dialog opens from the worker's run, so this handler may wait up to 30 seconds.
    // It types the folder into the name box and presses Return, which only navigates there. It
    // then waits for directory(), whose absolute path has no trailing slash, to match before
    // checking the sizes.
    vctest::OnNextModal ask(
        [&](QWidget* w) {
            ran = true;
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_TRUE(dialog);
            auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(box);
            vctest::ClickCentre(box);
            wintest::TypeKeys(QString::fromStdString(folder));
            wintest::PressKey(Qt::Key_Return);
            ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->directory().absolutePath() + "/" == folder.c_str(); }));
            expectWhole(dialog, ".jpg");
            dialog->reject();
        },
        30000);
    vctest::ClickCentre(page.ConvertButton());
    // The question is answered with reject, so the run goes on to its end; ran is checked only
    // after IsConverting turns false.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.IsConverting(); }, 30000));
    EXPECT_TRUE(ran);
}

}  // namespace
