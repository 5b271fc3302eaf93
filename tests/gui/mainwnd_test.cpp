// The main window: size, skin, title, navigation, the busy state, hover images, Enter and Esc,
// "autorun", the ordinary end with the pages' saves, and the exit after a run.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <thread>
#include <utility>
#include <vector>

#include "converterapp.h"
#include "themedimagebutton.h"
#include "ui/messagebox.h"
#include "windows.h"

using namespace wintest;
using vc::CMainDlg;
using enum vc::CMainDlg::Control;
using FileList = vc::CFileListPage;
using Watch = vc::CWatchFolderPage;
using Options = vc::COptionsPage;
using About = vc::CAboutPage;

namespace {

// Looks the control up by its dialog id inside dlg and returns its geometry, which is relative to
// its parent, so skin pieces come out in window coordinates and page controls in page coordinates.
QRect Geometry(const QWidget* dlg, int id) { return vc::ui::GetDlgItem(dlg, id)->geometry(); }

// Each test gets its own settings file, so keys that one test saves never reach another.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The running test's name keys the path, so every TEST_F starts from a settings file of
        // its own.
        settingsPath =
            FreshSettingsPath(QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }
    // EXPECT_TRUE records a failure without ending the test, so the pointer is returned either
    // way.
    std::unique_ptr<CMainDlg> Open() {
        auto dlg = OpenMainWindow(settingsPath);
        EXPECT_TRUE(dlg);
        return dlg;
    }
    // Slots are counted from 1, so slot n maps to HIT_SLOT1 + n - 1. For example, n = 3 gives
    // HIT_SLOT1 + 2, and the click lands at that rectangle's centre.
    QPoint Slot(const CMainDlg& dlg, int n) { return dlg.HitRectangle(CMainDlg::HIT_SLOT1 + n - 1).center(); }
    // A new Settings is built on the path at every call, so each read sees what the window has
    // written by then.
    vc::Settings Ini() const { return vc::Settings(settingsPath); }

    std::string settingsPath;
};

TEST_F(MainWindow, BorderlessRoundedWindowWithTheSkinInPlace) {
    auto dlg = Open();
    // The fixed 773 x 530 size is what all the skin rectangles below, and the other tests'
    // coordinates, are measured against.
    EXPECT_EQ(dlg->size(), QSize(773, 530));
    EXPECT_TRUE(dlg->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(dlg->windowTitle(), "Vellumcast");
    EXPECT_FALSE(dlg->windowIcon().isNull());
    // Corner ellipse 15 x 15: the corners are cut, the skin just inside them is not.
    const QRegion mask = dlg->mask();
    // These are the four extreme pixels plus (1, 1), which the rounding still cuts. (8, 8), (10,
    // 0) and the midpoint (386, 0) of the top edge lie on the skin.
    for (QPoint outside : {QPoint(0, 0), QPoint(772, 0), QPoint(0, 529), QPoint(772, 529), QPoint(1, 1)})
        EXPECT_FALSE(mask.contains(outside)) << outside.x() << "," << outside.y();
    for (QPoint inside : {QPoint(8, 8), QPoint(10, 0), QPoint(0, 10), QPoint(765, 522), QPoint(386, 0)})
        EXPECT_TRUE(mask.contains(inside)) << inside.x() << "," << inside.y();

    // Each skin piece is listed by dialog id with its rectangle in window coordinates. A hover
    // image shares its rectangle with the image it replaces.
    const struct {
        int id;
        QRect rect;
    } skin[] = {{kBanner, {0, 0, 773, 59}},
                {kLeftPanel, {0, 57, 170, 288}},
                {kLowerLeftPanel, {0, 310, 170, 220}},
                {kRightEdge, {764, 49, 9, 467}},
                {kBottomEdge, {170, 515, 603, 15}},
                {kMinimiseImage, {698, 0, 30, 22}},
                {kMinimiseHoverImage, {698, 0, 30, 22}},
                {kCloseImage, {728, 0, 30, 22}},
                {kCloseHoverImage, {728, 0, 30, 22}},
                {kPageFrame, {170, 59, 594, 456}},
                {kSlot1Arrow, {155, 62, 15, 18}},
                {kSlot2Arrow, {155, 111, 15, 18}},
                {kJpegEditionImage, {15, 49, 135, 35}},
                {kJpegEditionHoverImage, {15, 49, 135, 35}},
                {kWatchSlotImage, {15, 98, 135, 35}},
                {kOptionsSlotImage, {15, 146, 135, 35}},
                {kAboutSlotImage, {15, 195, 135, 35}}};
    // Streaming the id names the failing piece in the output.
    for (const auto& piece : skin) EXPECT_EQ(Geometry(dlg.get(), piece.id), piece.rect) << piece.id;
    // At the start only the pieces of page 1 are shown: the slot 1 arrow and the JPEG edition
    // image.
    for (int id : {kBanner, kLeftPanel, kLowerLeftPanel, kRightEdge, kBottomEdge, kMinimiseImage, kCloseImage,
                   kPageFrame, kSlot1Arrow, kJpegEditionImage, kWatchSlotImage, kOptionsSlotImage, kAboutSlotImage})
        EXPECT_TRUE(Shown(dlg.get(), id)) << id;
    // At the start the hover images, the arrows of slots 2 to 5 and every other edition image stay
    // hidden.
    for (int id : {kMinimiseHoverImage, kCloseHoverImage, kSlot2Arrow, kSlot3Arrow, kSlot4Arrow, kSlot5Arrow,
                   kJpegEditionHoverImage, kWatchSlotHoverImage, kOptionsSlotHoverImage, kAboutSlotHoverImage,
                   kAllEditionImage, kTiffEditionImage, kGifEditionImage, kWmfEditionImage, kEmfEditionImage})
        EXPECT_FALSE(Shown(dlg.get(), id)) << id;

    // The title in its colour, bold, over the banner.
    auto* title = vc::ui::GetDlgItemAs<QLabel>(dlg.get(), kTitleText);
    EXPECT_EQ(title->text(), "Vellumcast");
    EXPECT_EQ(title->geometry(), QRect(30, 8, 351, 21));
    EXPECT_TRUE(title->font().bold());
    // The window is rendered into an image, and the colour checks read pixels from it in window
    // coordinates.
    const QImage shot = vctest::Grab(dlg.get());
    // Only more than 20 pixels of that colour are required in the left part of the title, since
    // the glyphs cover just part of the rectangle.
    EXPECT_GT(vctest::CountColor(shot, QRect(30, 8, 120, 21), QColor(205, 230, 155)), 20);
    // The page frame is white, the skin is not.
    EXPECT_EQ(vctest::PixelAt(shot, 400, 300), QColor(Qt::white));
    EXPECT_NE(vctest::PixelAt(shot, 8, 8), QColor(Qt::white));

    // Opening the window fills in the application globals: edition code 2, this test's settings
    // path and the window itself.
    EXPECT_EQ(vc::theApp.editionCode, 2);
    EXPECT_EQ(vc::theApp.settingsPath, settingsPath);
    EXPECT_EQ(vc::theApp.mainDlg, dlg.get());
    EXPECT_EQ(dlg->CurrentPage(), 1);
    EXPECT_FALSE(dlg->IsBusy());
}

// Where the template does not come out 773 pixels wide, the skin takes its fixed rectangles,
// the title and the click areas are scaled back onto it and the window moves to the top left.
TEST_F(MainWindow, OtherDialogUnitsRescaleOntoTheSkin) {
    // The variable is set just for the creation of the window and removed at once, so no later
    // window sees the other dialog-unit base.
    setenv("VELLUMCAST_DLU_BASE", "7,13", 1);
    auto dlg = Open();
    unsetenv("VELLUMCAST_DLU_BASE");
    // The window ends up at the top left with the same fixed size.
    EXPECT_EQ(dlg->geometry(), QRect(0, 0, 773, 530));
    for (const auto& piece : {std::pair{kBanner, QRect(0, 0, 773, 59)},
                              {kLeftPanel, QRect(0, 57, 170, 288)},
                              {kRightEdge, QRect(764, 49, 9, 467)},
                              {kCloseImage, QRect(728, 0, 30, 22)},
                              {kPageFrame, QRect(170, 59, 594, 456)}})
        EXPECT_EQ(Geometry(dlg.get(), piece.first), piece.second) << piece.first;
    // 901 pixels wide: factor float(773 / 901) on the template's (7, 13) rectangles.
    EXPECT_EQ(Geometry(dlg.get(), kTitleText), QRect(30, 8, 352, 21));
    // The click areas are scaled as well. The title area stops at x 698, where the minimise image
    // begins.
    EXPECT_EQ(dlg->HitRectangle(CMainDlg::HIT_TITLE), QRect(0, 0, 698, 33));
    // The hit rectangle is 32 high after scaling, while the slot image itself keeps its 135 x 35.
    EXPECT_EQ(dlg->HitRectangle(CMainDlg::HIT_SLOT1), QRect(15, 49, 135, 32));
    EXPECT_EQ(Geometry(dlg.get(), kSlot1Arrow), QRect(154, 62, 15, 18));  // moved only
    EXPECT_EQ(Geometry(dlg.get(), kJpegEditionImage).topLeft(), QPoint(15, 49));
    // A click at the scaled slot 4 still switches the page, which shows that the hit rectangles
    // line up with the skin.
    vctest::ClickAt(dlg.get(), Slot(*dlg, 4));
    EXPECT_EQ(dlg->CurrentPage(), 4);
}

TEST_F(MainWindow, PagesFillTheFrameAndTheSlotsSwitchThem) {
    auto dlg = Open();
    QWidget* frame = dlg->PageFrame();
    // Index 0 is left null so that the indices match the slot numbers 1 to 4.
    vc::CPage* pages[5] = {nullptr, &dlg->FileListPage(), &dlg->WatchFolderPage(), &dlg->OptionsPage(),
                           &dlg->AboutPage()};
    // These are the template ids per page, again indexed by slot, with 0 unused.
    const int templates[5] = {0, 173, 189, 161, 152};
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(pages[n]->parentWidget(), frame);
        EXPECT_EQ(pages[n]->geometry(), QRect(0, 0, 594, 456));
        EXPECT_EQ(pages[n]->TemplateId(), templates[n]);
    }
    // The file-list page is white beneath its controls: the frame's right and bottom margins.
    const QImage shot = vctest::Grab(dlg.get());
    // The frame's last six columns, x 758 to 763 over all 456 rows, must be wholly white: 6 * 456
    // = 2736 pixels.
    EXPECT_EQ(vctest::CountColor(shot, QRect(170 + 588, 59, 6, 456), Qt::white), 6 * 456);
    // The bottom four rows, y 511 to 514 over the full width, must be white too: 594 * 4 pixels.
    EXPECT_EQ(vctest::CountColor(shot, QRect(170, 59 + 452, 594, 4), Qt::white), 594 * 4);

    // The order includes slot 1 twice in a row, so clicking the slot of the page already shown
    // must keep it shown.
    for (int n : {3, 4, 2, 1, 1, 4}) {
        vctest::ClickAt(dlg.get(), Slot(*dlg, n));
        EXPECT_EQ(dlg->CurrentPage(), n);
        for (int m = 1; m <= 4; ++m) {
            EXPECT_EQ(pages[m]->isVisible(), m == n) << "after slot " << n << ", page " << m;
            // The arrow ids are consecutive from kSlot1Arrow, so the arrow of slot m is
            // kSlot1Arrow + m - 1.
            EXPECT_EQ(Shown(dlg.get(), kSlot1Arrow + m - 1), m == n) << "arrow " << m;
        }
    }
    // Slot 5 is no page: nothing changes.
    vctest::ClickAt(dlg.get(), Slot(*dlg, 5));
    // Slot 4 was the last one clicked in the loop above.
    EXPECT_EQ(dlg->CurrentPage(), 4);
}

// The check boxes and radios on the white pages stand on white (their colour handlers give
// the white brush): the right end of each, past its text, is white.
TEST_F(MainWindow, CheckBoxesAndRadiosStandOnWhite) {
    // Each row lists a slot and the ids on that page whose background is checked. Page 4 has no
    // such controls.
    auto dlg = Open();
    const struct {
        int slot;
        std::vector<int> ids;
    } pages[] = {
        {1, {FileList::kSaveInSourceRadio, FileList::kSaveInTargetRadio, FileList::kFolderPerPdfCheck}},
        {2,
         {Watch::kIncludeSubfoldersCheck, Watch::kDeleteSourceCheck, Watch::kFolderPerPdfCheck,
          Watch::kStartWithSessionCheck, Watch::kAutorunCheck, Watch::kIntervalCheck}},
        {3, {Options::kLogCheck}},
    };
    // This table is indexed by slot - 1, unlike the one in the test before.
    vc::CPage* byslot[4] = {&dlg->FileListPage(), &dlg->WatchFolderPage(), &dlg->OptionsPage(), &dlg->AboutPage()};
    for (const auto& page : pages) {
        vctest::ClickAt(dlg.get(), Slot(*dlg, page.slot));
        // Only the page is grabbed, so the image's coordinates match the parent-relative
        // rectangles that Geometry returns.
        const QImage shot = vctest::Grab(byslot[page.slot - 1]);
        for (int id : page.ids) {
            const QRect r = Geometry(byslot[page.slot - 1], id);
            // Three columns at the right end, one pixel in from top and bottom. For example, a
            // control at (10, 20, 100, 16) has right() 109, giving end (106, 21, 3, 14).
            const QRect end(r.right() - 3, r.top() + 1, 3, r.height() - 2);
            // On failure the colour of the first pixel of the strip is printed.
            EXPECT_EQ(vctest::CountColor(shot, end, Qt::white), end.width() * end.height())
                << "slot " << page.slot << ", control " << id << ": "
                << ToString(vctest::PixelAt(shot, end.x(), end.y()));
        }
    }
}

TEST_F(MainWindow, BusyRefusesSlotsAndCloseButMinimises) {
    auto dlg = Open();
    // This collects the message boxes raised while it lives, read back through Shown().
    vc::ui::MessageBoxScript boxes;
    // The call answers 1 and puts the window into the busy state.
    EXPECT_EQ(dlg->OnConvertBusy(1), 1);
    EXPECT_TRUE(dlg->IsBusy());

    // Four refused actions follow: slot 3, slot 1, the close button and close(). Each is expected
    // to raise one warning.
    vctest::ClickAt(dlg.get(), Slot(*dlg, 3));
    vctest::ClickAt(dlg.get(), Slot(*dlg, 1));  // the page already shown: refused as well
    vctest::ClickAt(dlg.get(), dlg->HitRectangle(CMainDlg::HIT_CLOSE).center());
    dlg->close();  // the window manager's close
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->CurrentPage(), 1);
    EXPECT_TRUE(dlg->FileListPage().isVisible());
    const auto shown = boxes.Shown();
    // Exactly one box per refused action.
    ASSERT_EQ(shown.size(), 4u);
    for (const auto& box : shown) {
        EXPECT_EQ(box.text, "转换，不允许此操作。");
        EXPECT_EQ(box.title, "Vellumcast");
        EXPECT_EQ(box.icon, QMessageBox::Warning);
        EXPECT_EQ(box.buttons, QMessageBox::Ok);
    }

    // Minimising is allowed while busy and raises no fifth box.
    vctest::ClickAt(dlg.get(), dlg->HitRectangle(CMainDlg::HIT_MINIMISE).center());
    EXPECT_TRUE(dlg->windowState() & Qt::WindowMinimized);
    EXPECT_EQ(boxes.Shown().size(), 4u);
    // The window is restored so that the clicks below reach it.
    dlg->setWindowState(Qt::WindowNoState);

    // Only 1 is busy.
    dlg->OnConvertBusy(2);
    // The value 2 ends the busy state just as 0 does.
    EXPECT_FALSE(dlg->IsBusy());
    vctest::ClickAt(dlg.get(), Slot(*dlg, 3));
    EXPECT_EQ(dlg->CurrentPage(), 3);
    EXPECT_EQ(boxes.Shown().size(), 4u);
}

// The pages report from their workers; the call returns once the window has taken it.
TEST_F(MainWindow, BusyMessageFromAWorkerThread) {
    auto dlg = Open();
    int answers[2] = {0, 0};
    bool busyInside = false;
    // The sends come from a thread other than the GUI thread. busyInside is read between them, so
    // it shows the state once the first send has returned.
    std::thread worker([&] {
        answers[0] = vc::SendConvertBusy(1);
        busyInside = dlg->IsBusy();
        answers[1] = vc::SendConvertBusy(0);
    });
    // The main thread runs its event loop here for up to 10 s, which is where the window takes
    // both sends. The worker is joined only after this.
    QTRY_VERIFY_WITH_TIMEOUT(answers[1] == 1, 10000);
    worker.join();
    EXPECT_EQ(answers[0], 1);
    // By the time the first send returned, the window was already busy.
    EXPECT_TRUE(busyInside);
    EXPECT_FALSE(dlg->IsBusy());
}

TEST_F(MainWindow, HoverImagesFollowTheMouseOverTheWindow) {
    auto dlg = Open();
    const struct {
        QPoint at;
        int shown;  // 0: none
    } moves[] = {
        {Slot(*dlg, 1), kJpegEditionHoverImage},
        {Slot(*dlg, 2), kWatchSlotHoverImage},
        {Slot(*dlg, 3), kOptionsSlotHoverImage},
        {Slot(*dlg, 4), kAboutSlotHoverImage},
        {dlg->HitRectangle(CMainDlg::HIT_MINIMISE).center(), kMinimiseHoverImage},
        {dlg->HitRectangle(CMainDlg::HIT_CLOSE).center(), kCloseHoverImage},
        {QPoint(100, 400), 0},
    };
    // After each move exactly the one expected hover image is shown, or none at (100, 400) on the
    // lower left panel.
    for (const auto& move : moves) {
        QTest::mouseMove(dlg.get(), move.at);
        for (int id : {kJpegEditionHoverImage, kWatchSlotHoverImage, kOptionsSlotHoverImage, kAboutSlotHoverImage,
                       kMinimiseHoverImage, kCloseHoverImage})
            EXPECT_EQ(Shown(dlg.get(), id), id == move.shown)
                << "hover " << id << " at " << move.at.x() << "," << move.at.y();
    }
    // From a slot straight onto a page: the image stays until the next move over the window.
    QTest::mouseMove(dlg.get(), Slot(*dlg, 2));
    // (400, 300) lies on the page inside the frame.
    QTest::mouseMove(dlg.get(), QPoint(400, 300));
    EXPECT_TRUE(Shown(dlg.get(), kWatchSlotHoverImage));
    // (100, 400) is back over the window's own skin, so the move there clears the image.
    QTest::mouseMove(dlg.get(), QPoint(100, 400));
    EXPECT_FALSE(Shown(dlg.get(), kWatchSlotHoverImage));
}

// Enter and Esc end nothing: not the window, not a page.
TEST_F(MainWindow, EnterAndEscapeDoNothing) {
    auto dlg = Open();
    // The targets are the window itself, four buttons and combos on the Options and About pages,
    // and two whole pages.
    std::vector<QWidget*> targets = {dlg.get(),
                                     vc::ui::GetDlgItem(&dlg->OptionsPage(), Options::kAfterRunCombo),
                                     vc::ui::GetDlgItem(&dlg->OptionsPage(), Options::kBrowseLogFolderButton),
                                     vc::ui::GetDlgItem(&dlg->AboutPage(), About::kHelpButton),
                                     vc::ui::GetDlgItem(&dlg->AboutPage(), About::kCheckUpdateButton),
                                     &dlg->FileListPage(),
                                     &dlg->WatchFolderPage()};
    // Each page is visited in turn, and the keys go to every target that is visible on it.
    for (int slot : {3, 4, 1, 2}) {
        vctest::ClickAt(dlg.get(), Slot(*dlg, slot));
        for (QWidget* target : targets) {
            // Controls of hidden pages are skipped, so each pass presses keys only on the window
            // and the page that is shown.
            if (!target->isVisible()) continue;
            for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(target, key);
        }
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(dlg->result(), 0);
        EXPECT_EQ(dlg->CurrentPage(), slot);
    }
}

// The windows opened over it keep Enter and Esc: a page's open drop-down list takes the entry
// with Enter and closes with Esc, a file dialog is cancelled with Esc.
TEST_F(MainWindow, WindowsOverItKeepEnterAndEscape) {
    auto dlg = Open();
    vctest::ClickAt(dlg.get(), Slot(*dlg, 3));
    auto* after = vc::ui::GetDlgItemAs<QComboBox>(&dlg->OptionsPage(), Options::kAfterRunCombo);
    // The entry starts at index 0, so one Down moves the highlight to index 1.
    ASSERT_EQ(after->currentIndex(), 0);
    vctest::ClickCentre(after);
    ASSERT_TRUE(QApplication::activePopupWidget());
    PressKey(Qt::Key_Down);
    PressKey(Qt::Key_Return);
    EXPECT_FALSE(QApplication::activePopupWidget());
    // Enter took the highlighted entry and closed the list.
    EXPECT_EQ(after->currentIndex(), 1);
    vctest::ClickCentre(after);
    ASSERT_TRUE(QApplication::activePopupWidget());
    PressKey(Qt::Key_Down);
    PressKey(Qt::Key_Escape);
    EXPECT_FALSE(QApplication::activePopupWidget());
    // Esc closed the list and dropped the highlighted entry, so the choice made before stays.
    EXPECT_EQ(after->currentIndex(), 1);

    vctest::ClickAt(dlg.get(), Slot(*dlg, 1));
    QString shown;
    // Runs on the next modal window. It records the window's class, waits for it to take keys and
    // presses Esc. If the dialog stays open, it is closed by hand so that the click below can
    // return.
    vctest::OnNextModal cancel([&](QWidget* w) {
        shown = QString::fromLatin1(w->metaObject()->className());
        EXPECT_TRUE(WaitForKeys(w));
        PressKey(Qt::Key_Escape);
        if (w->isVisible()) {
            ADD_FAILURE() << "Esc left the dialog open";
            w->close();
        }
    });
    vctest::ClickCentre(vc::ui::GetDlgItem(&dlg->FileListPage(), FileList::kAddFilesButton));
    EXPECT_EQ(shown, "QFileDialog");
    // The cancelled dialog adds no file rows.
    EXPECT_TRUE(dlg->FileListPage().Rows().empty());
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(MainWindow, CloseButtonEndsTheWindowAndThePagesSave) {
    auto dlg = Open();
    vctest::ClickAt(dlg.get(), Slot(*dlg, 3));
    // The settings-file default "absent" comes back, so nothing has been written before the close.
    EXPECT_EQ(Ini().File().GetString("设置", "after", "absent"), "absent");
    vctest::ClickAt(dlg.get(), dlg->HitRectangle(CMainDlg::HIT_CLOSE).center());
    EXPECT_FALSE(dlg->isVisible());
    // The close button ends the window as accepted.
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    const vc::Settings ini = Ini();
    // Every key holds the page's default, written at the end even though the Options page was
    // shown at the time of the close.
    EXPECT_EQ(ini.GetInt("after", 99), 0);
    EXPECT_EQ(ini.GetInt("exists", 99), 2);
    EXPECT_EQ(ini.GetInt("优先", 99), 2);
    EXPECT_EQ(ini.GetInt("log", 99), 0);
    EXPECT_NE(ini.GetText("logpath", ""), "");
}

TEST_F(MainWindow, AutorunStartsBusyOnTheWatchedFolderPage) {
    // A watch at a long interval on an empty folder stays busy until it is stopped.
    const std::string folder = settingsPath.substr(0, settingsPath.rfind('/') + 1);
    // The keys are written before Open, because the window reads them when it starts.
    Ini().SetInt("autorun", 1);
    Ini().SetText("input", folder + "in/");
    Ini().SetText("doutput", folder + "out/");
    Ini().SetInt("runsec", 1);
    Ini().SetText("second", "600");
    // The box script exists before Open, so it also catches boxes raised while the window starts.
    vc::ui::MessageBoxScript boxes;
    auto dlg = Open();
    EXPECT_TRUE(dlg->IsBusy());
    EXPECT_EQ(dlg->CurrentPage(), 2);
    EXPECT_TRUE(dlg->WatchFolderPage().isVisible());
    EXPECT_FALSE(dlg->FileListPage().isVisible());
    EXPECT_TRUE(Shown(dlg.get(), kSlot2Arrow));
    EXPECT_FALSE(Shown(dlg.get(), kSlot1Arrow));
    vctest::ClickAt(dlg.get(), Slot(*dlg, 1));
    EXPECT_EQ(dlg->CurrentPage(), 2);
    // The refused click on slot 1 raised exactly one box.
    EXPECT_EQ(boxes.Shown().size(), 1u);
    // The watch page's start button stops the running watch. Both it and the busy state must end
    // within 5 s.
    vctest::ClickCentre(dlg->WatchFolderPage().StartButton());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg->IsBusy() && !dlg->WatchFolderPage().IsRunning(); }, 5000));
}

// The after-run action "exit": the window ends the ordinary way once the run has ended, and
// the pages save.
TEST_F(MainWindow, ExitAfterARunWaitsForTheRunsEnd) {
    auto dlg = Open();
    std::thread worker([&] {
        vc::SendConvertBusy(1);
        // The queued call runs on the GUI thread only after the busy state was already sent, so
        // the exit request arrives while busy.
        QMetaObject::invokeMethod(dlg.get(), &CMainDlg::RequestExit, Qt::QueuedConnection);
        // Only this send ends the run, and the pending exit happens after it.
        vc::SendConvertBusy(0);
    });
    // The event loop keeps running until the window has hidden.
    QTRY_VERIFY_WITH_TIMEOUT(!dlg->isVisible(), 10000);
    worker.join();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    // The value 2 for "exists" shows that the pages saved on this way out too.
    EXPECT_EQ(Ini().GetInt("exists", 99), 2);

    // A second window on the same settings file, never busy: RequestExit hides it at once, with no
    // wait.
    auto idle = Open();
    idle->RequestExit();
    EXPECT_FALSE(idle->isVisible());
}

TEST_F(MainWindow, ExitWhileBusyWaitsForIdle) {
    auto dlg = Open();
    dlg->OnConvertBusy(1);
    dlg->RequestExit();
    // The pause lets queued events run, and the window must still be shown while busy.
    QTest::qWait(50);
    EXPECT_TRUE(dlg->isVisible());
    // Going idle releases the exit that was held back.
    dlg->OnConvertBusy(0);
    QTRY_VERIFY_WITH_TIMEOUT(!dlg->isVisible(), 10000);
}

}  // namespace
