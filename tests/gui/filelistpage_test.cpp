// The file-list page offscreen: rows added by drops, the heading and previews, rows chosen with
// the mouse (clicks with Ctrl and Shift, the context menu, a double-click), removing and moving
// rows, and a run on the page with its button, locked controls and statuses. The mouse goes to
// the page's window at the point where the user aims.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "converterapp.h"
#include "defaultsettingsdlg.h"
#include "filelistpage.h"
#include "files.h"
#include "gui.h"
#include "pointer.h"
#include "themedimagebutton.h"
#include "ui/dialogtemplate.h"
#include "ui/messagebox.h"
#include "windows.h"

namespace {

using vc::ui::GetDlgItem;
using vctest::RunDocs;
using enum vc::CFileListPage::Control;

class FileListPageTest : public vctest::ScratchTest {
protected:
    void SetUp() override {
        vc::theApp.settingsPath = Path("Settings.ini");
        vc::theApp.editionCode = vc::kEditionJpeg;
        frame.resize(594, 456);
        page.Create(&frame);
        page.show();
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    }
    void Drop(const std::vector<std::string>& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const std::string& path : paths) urls << QUrl::fromLocalFile(QString::fromStdString(path));
        data.setUrls(urls);
        // A drop reaches the widget that took the drag's entry.
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&page, &enter);
        QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&page, &drop);
    }
    QString Cell(int row, int column) { return page.List()->topLevelItem(row)->text(column); }
    // The middle of a row, in the window.
    QPoint RowAt(int row) {
        QTreeWidget* list = page.List();
        return list->viewport()->mapTo(&frame, list->visualItemRect(list->topLevelItem(row)).center());
    }
    // A point of the list below its rows.
    QPoint BelowRows() {
        QTreeWidget* list = page.List();
        return list->viewport()->mapTo(&frame, QPoint(list->viewport()->width() / 2, list->viewport()->height() - 10));
    }
    void ClickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        vctest::ClickAt(&frame, RowAt(row), Qt::LeftButton, modifiers);
    }
    void Press(vc::CFileListPage::Control id) { vctest::ClickCentre(GetDlgItem(&page, id)); }
    std::vector<int> Selected() {
        std::vector<int> rows;
        for (int r = 0; r < page.List()->topLevelItemCount(); ++r)
            if (page.List()->topLevelItem(r)->isSelected()) rows.push_back(r);
        return rows;
    }
    QStringList Names() {
        QStringList names;
        for (int r = 0; r < page.List()->topLevelItemCount(); ++r) names << QFileInfo(Cell(r, 0)).fileName();
        return names;
    }
    // A right click at a point of the window; in the menu that opens, its entries as the user
    // sees them ("-" for a disabled one) and, unless `entry` is empty, a click on that entry.
    // `then` answers what the entry opens.
    QStringList Menu(QPoint at, const QString& entry = {}, std::function<void(QWidget*)> then = {}) {
        QStringList seen;
        std::unique_ptr<vctest::OnNextModal> next;
        vctest::OnNextModal menu([&](QWidget* w) {
            auto* popup = qobject_cast<QMenu*>(w);
            if (!popup) {
                ADD_FAILURE() << "no menu";
                w->close();
                return;
            }
            QAction* chosen = nullptr;
            for (QAction* action : popup->actions()) {
                if (action->isSeparator()) continue;
                seen << (action->isEnabled() ? action->text() : "-");
                if (!entry.isEmpty() && action->text().section(QLatin1Char(' '), 0, 0) == entry) chosen = action;
            }
            if (!chosen) {
                popup->close();
                return;
            }
            if (then) next = std::make_unique<vctest::OnNextModal>(then);
            vctest::ClickAt(popup, popup->actionGeometry(chosen).center());
        });
        vctest::ClickAt(&frame, at, Qt::RightButton);
        EXPECT_TRUE(menu.Ran());
        if (next) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return next->Ran(); }));
        }
        return seen;
    }
    QString Heading() { return page.List()->headerItem()->text(0); }
    // Runs write their log into logs/ (a page reads the keys whenever it is shown).
    std::string LogIntoFolder() {
        vc::Settings settings(vc::theApp.settingsPath);
        settings.SetInt("log", 1);
        settings.SetText("logpath", Path("logs/"));
        page.hide();
        page.show();
        return Path("logs/");
    }
    // Holds the interface thread, handling no events, until a run has written its log.
    static bool HoldUntilLogged(const std::string& folder) {
        for (int i = 0; i < 3000; ++i) {
            if (!QDir(QString::fromStdString(folder)).entryList({"*.log"}, QDir::Files).isEmpty()) return true;
            QThread::msleep(10);
        }
        return false;
    }

    QWidget frame;
    vc::CFileListPage page;
};

TEST_F(FileListPageTest, FirstShowingMakesTheDefaultFolderAndColumns) {
    EXPECT_EQ(Heading(), "PDF文件 (0)");
    QStringList headings;
    for (int c = 0; c < 5; ++c) headings << page.List()->headerItem()->text(c);
    EXPECT_EQ(headings, (QStringList{"PDF文件 (0)", "页", "范围", "图像文件", "状态"}));
    const QString folder = QDir::homePath() + "/Quenmark/Vellumcast/";
    EXPECT_EQ(page.OutputFolderEdit()->text(), folder);
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_TRUE(vc::ui::GetDlgItemAs<QRadioButton>(&page, kSaveInSourceRadio)->isChecked());
    EXPECT_FALSE(GetDlgItem(&page, kBrowseOutputButton)->isEnabled());
    page.hide();
    vc::Settings settings(vc::theApp.settingsPath);
    EXPECT_EQ(settings.GetText("output"), folder.toStdString());
    EXPECT_EQ(settings.GetText("outMode"), "0");
}

TEST_F(FileListPageTest, DroppedFilesBecomeRows) {
    const std::string a = Copy(RunDocs().a, "a.pdf"), b = Copy(RunDocs().a, "report.pdf"),
                      enc = Copy(RunDocs().enc, "enc.pdf");
    Drop({a, Path(""), RunDocs().bad, b});
    EXPECT_EQ(Heading(), "PDF文件 (2)");
    EXPECT_EQ(Cell(0, 0).toStdString(), a);
    EXPECT_EQ(Cell(0, 1), "3");
    EXPECT_EQ(Cell(0, 2), "所有页");
    EXPECT_EQ(Cell(0, 3), "a0001~a0003.jpg");
    EXPECT_EQ(Cell(1, 3), "report0001~report0003.jpg");
    EXPECT_EQ(Cell(1, 4), "-");
    EXPECT_TRUE(page.List()->topLevelItem(1)->isSelected());
    EXPECT_FALSE(page.List()->topLevelItem(0)->isSelected());
    EXPECT_TRUE(GetDlgItem(&page, kConvertButton)->isEnabled());
    EXPECT_TRUE(GetDlgItem(&page, kRemoveButton)->isEnabled());

    Drop({enc});
    EXPECT_EQ(Cell(2, 1), "限制");
    EXPECT_EQ(Cell(2, 3), "");

    // A click on an empty part of the list clears the selection and disables the item buttons.
    vctest::ClickAt(&frame, BelowRows());
    QTest::qWait(10);
    EXPECT_TRUE(Selected().empty());
    EXPECT_FALSE(GetDlgItem(&page, kRemoveButton)->isEnabled());

    // Two rows selected: the question; Cancel keeps them, OK removes them.
    ClickRow(2);
    ClickRow(0, Qt::ControlModifier);
    {
        vc::ui::MessageBoxScript script({QMessageBox::Cancel, QMessageBox::Ok});
        Press(kRemoveButton);
        EXPECT_EQ(page.Rows().size(), 3u);
        Press(kRemoveButton);
        ASSERT_EQ(script.Shown().size(), 2u);
        EXPECT_EQ(script.Shown()[0].text, "您确定要删除选择项目？");
    }
    ASSERT_EQ(page.Rows().size(), 1u);
    EXPECT_EQ(page.Rows()[0].path, b);  // rows 0 and 2 were selected
    EXPECT_EQ(Heading(), "PDF文件 (1)");
    EXPECT_TRUE(page.List()->topLevelItem(0)->isSelected());
}

// Clicks choose rows as in any list: one row, Ctrl adds or takes one, Shift takes a range from
// the last row clicked; the item buttons follow.
TEST_F(FileListPageTest, MouseChoosesRows) {
    for (const char* name : {"r0.pdf", "r1.pdf", "r2.pdf", "r3.pdf"}) Drop({Copy(RunDocs().a, name)});
    EXPECT_EQ(Selected(), std::vector<int>{3});  // the row added last
    const struct {
        int row;
        Qt::KeyboardModifiers modifiers;
        std::vector<int> selected;
    } clicks[] = {
        {0, Qt::NoModifier, {0}},         {2, Qt::ControlModifier, {0, 2}}, {3, Qt::ControlModifier, {0, 2, 3}},
        {2, Qt::ControlModifier, {0, 3}}, {1, Qt::NoModifier, {1}},         {3, Qt::ShiftModifier, {1, 2, 3}},
        {0, Qt::ShiftModifier, {0, 1}},
    };
    for (const auto& click : clicks) {
        ClickRow(click.row, click.modifiers);
        QTest::qWait(10);
        EXPECT_EQ(Selected(), click.selected) << "after row " << click.row;
        for (int id : {kRemoveButton, kMoveUpButton, kMoveDownButton, kEditItemButton})
            EXPECT_TRUE(GetDlgItem(&page, id)->isEnabled()) << id;
    }
    vctest::ClickAt(&frame, BelowRows());
    QTest::qWait(10);
    EXPECT_TRUE(Selected().empty());
    for (int id : {kRemoveButton, kMoveUpButton, kMoveDownButton, kEditItemButton})
        EXPECT_FALSE(GetDlgItem(&page, id)->isEnabled()) << id;
    // The list's keys: Ctrl+A takes every row; Up and Down do not move the selection.
    QTest::keyClick(page.List(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 2, 3}));
    ClickRow(1);
    QTest::keyClick(page.List(), Qt::Key_Down);
    QTest::keyClick(page.List(), Qt::Key_Up);
    EXPECT_EQ(Selected(), std::vector<int>{1});
    // The list's other keys are its own: End, Shift+Home and Page Down choose rows as in any list.
    QTest::keyClick(page.List(), Qt::Key_End);
    EXPECT_EQ(Selected(), std::vector<int>{3});
    QTest::keyClick(page.List(), Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 2, 3}));
    QTest::keyClick(page.List(), Qt::Key_PageDown);
    EXPECT_EQ(Selected(), std::vector<int>{3});
}

// The context menu at a right click: which entries can be chosen in each case, and what each
// entry does.
TEST_F(FileListPageTest, ContextMenuAndItsEntries) {
    const QStringList all{"添加文件",       "添加文件夹", "移除                          Del", "清除所有",
                          "向上",           "向下",       "选择所有                Ctrl+A",    "打开源文件",
                          "打开输出文件夹", "编辑项目"};
    auto only = [&](std::initializer_list<int> enabled) {
        QStringList entries;
        for (int i = 0; i < all.size(); ++i)
            entries << (std::find(enabled.begin(), enabled.end(), i) != enabled.end() ? all[i] : "-");
        return entries;
    };
    EXPECT_EQ(Menu(BelowRows()), only({0, 1}));  // an empty list

    const std::string a = Copy(RunDocs().a, "a.pdf"), b = Copy(RunDocs().a, "b.pdf"), c = Copy(RunDocs().a, "c.pdf");
    Drop({a, b, c});
    vctest::ClickAt(&frame, BelowRows());
    EXPECT_EQ(Menu(BelowRows()), only({0, 1, 3, 6}));  // rows, none selected
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(Menu(RowAt(1)), only({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));  // the row under the mouse is chosen
    EXPECT_EQ(Selected(), std::vector<int>{1});

    Menu(BelowRows(), "选择所有");
    EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(GetDlgItem(&page, kRemoveButton)->isEnabled());

    ClickRow(1);
    Menu(RowAt(1), "向上");
    EXPECT_EQ(Names(), (QStringList{"b.pdf", "a.pdf", "c.pdf"}));
    Menu(RowAt(0), "向下");
    EXPECT_EQ(Names(), (QStringList{"a.pdf", "b.pdf", "c.pdf"}));

    {
        wintest::UrlRecorder opened;
        Menu(RowAt(2), "打开源文件");
        Menu(RowAt(2), "打开输出文件夹");  // saved beside the source: the PDF's folder
        EXPECT_EQ(opened.opened, (QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(c)),
                                              QUrl::fromLocalFile(QString::fromStdString(dir_))}));
    }

    QString caption;
    Menu(RowAt(0), "编辑项目", [&](QWidget* dialog) {
        caption = dialog->windowTitle();
        qobject_cast<QDialog*>(dialog)->reject();
    });
    EXPECT_EQ(caption.toStdString(), "设置 - " + a);
    QString picked;
    Menu(RowAt(0), "添加文件", [&](QWidget* dialog) {
        picked = QString::fromLatin1(dialog->metaObject()->className()) + " " + dialog->windowTitle();
        qobject_cast<QDialog*>(dialog)->reject();
    });
    EXPECT_EQ(picked, "QFileDialog Vellumcast");
    Menu(RowAt(0), "添加文件夹", [&](QWidget* dialog) {
        picked = QString::fromLatin1(dialog->metaObject()->className()) + " " + dialog->windowTitle();
        qobject_cast<QDialog*>(dialog)->reject();
    });
    EXPECT_EQ(picked, "QFileDialog 请选择文件夹");

    vc::ui::MessageBoxScript script({QMessageBox::Ok, QMessageBox::Ok});
    Menu(RowAt(2), "移除");
    EXPECT_EQ(Names(), (QStringList{"a.pdf", "b.pdf"}));
    EXPECT_TRUE(script.Shown().empty());  // one row: no question
    Menu(RowAt(0), "清除所有");
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].text, "您确定要清除所有项目？");
    EXPECT_EQ(page.Rows().size(), 0u);
    EXPECT_EQ(Heading(), "PDF文件 (0)");
    EXPECT_FALSE(GetDlgItem(&page, kConvertButton)->isEnabled());
}

// A double-click on a row hands its PDF to the desktop; on no row it does nothing.
TEST_F(FileListPageTest, DoubleClickOpensTheRowsPdf) {
    const std::string a = Copy(RunDocs().a, "a.pdf"), b = Copy(RunDocs().a, "b.pdf");
    Drop({a, b});
    wintest::UrlRecorder opened;
    vctest::DoubleClickAt(&frame, RowAt(0));
    vctest::DoubleClickAt(&frame, BelowRows());
    EXPECT_EQ(opened.opened, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(a))});
}

TEST_F(FileListPageTest, BlocksMoveUpAndDown) {
    for (const char* name : {"r0.pdf", "r1.pdf", "r2.pdf", "r3.pdf"}) Drop({Copy(RunDocs().a, name)});
    ClickRow(2);
    ClickRow(3, Qt::ControlModifier);
    Press(kMoveUpButton);
    QStringList order;
    for (int i = 0; i < 4; ++i) order << QFileInfo(Cell(i, 0)).fileName();
    EXPECT_EQ(order, (QStringList{"r0.pdf", "r2.pdf", "r3.pdf", "r1.pdf"}));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(page.Rows()[static_cast<size_t>(i)].path, Cell(i, 0).toStdString());
    EXPECT_TRUE(page.List()->topLevelItem(1)->isSelected());
    EXPECT_TRUE(page.List()->topLevelItem(2)->isSelected());
    EXPECT_EQ(page.List()->currentItem(), page.List()->topLevelItem(1));
    Press(kMoveUpButton);
    Press(kMoveUpButton);  // row 0 is selected now: nothing moves
    order.clear();
    for (int i = 0; i < 4; ++i) order << QFileInfo(Cell(i, 0)).fileName();
    EXPECT_EQ(order, (QStringList{"r2.pdf", "r3.pdf", "r0.pdf", "r1.pdf"}));
    Press(kMoveDownButton);
    order.clear();
    for (int i = 0; i < 4; ++i) order << QFileInfo(Cell(i, 0)).fileName();
    EXPECT_EQ(order, (QStringList{"r0.pdf", "r2.pdf", "r3.pdf", "r1.pdf"}));
}

TEST_F(FileListPageTest, ARunOnThePage) {
    Drop({Copy(RunDocs().a, "a.pdf"), Copy(RunDocs().a, "b.pdf")});
    QPushButton* convert = page.ConvertButton();
    Press(kConvertButton);
    EXPECT_EQ(convert->text(), "停止");
    EXPECT_TRUE(convert->isEnabled());
    for (int id : {kAddFilesButton, kAddFolderButton, kRemoveButton, kMoveUpButton, kMoveDownButton, kEditItemButton,
                   kSettingsButton, kSaveInSourceRadio, kSaveInTargetRadio, kFolderPerPdfCheck, kOutputFolderEdit,
                   kBrowseOutputButton, kOpenOutputButton})
        EXPECT_FALSE(GetDlgItem(&page, id)->isEnabled()) << id;
    EXPECT_TRUE(page.IsConverting());
    Drop({Copy(RunDocs().a, "c.pdf")});  // ignored while converting
    EXPECT_EQ(page.Rows().size(), 2u);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.IsConverting(); }, 30000));
    EXPECT_EQ(convert->text(), "转换");
    EXPECT_EQ(Cell(0, 4), "完成");
    EXPECT_EQ(Cell(1, 4), "完成");
    for (int id : {kAddFilesButton, kAddFolderButton, kRemoveButton, kMoveUpButton, kMoveDownButton, kEditItemButton,
                   kSettingsButton, kSaveInSourceRadio, kSaveInTargetRadio, kFolderPerPdfCheck})
        EXPECT_TRUE(GetDlgItem(&page, id)->isEnabled()) << id;
    EXPECT_TRUE(std::filesystem::exists(Path("b0003.jpg")));
    EXPECT_TRUE(page.List()->topLevelItem(0)->isSelected());

    // Every row done: a new run without a question; the target folder with a folder per PDF.
    Press(kSaveInTargetRadio);
    page.OutputFolderEdit()->setText(QString::fromStdString(Path("out/")));
    Press(kFolderPerPdfCheck);
    EXPECT_TRUE(vc::ui::GetDlgItemAs<QCheckBox>(&page, kFolderPerPdfCheck)->isChecked());
    vc::ui::MessageBoxScript script;
    Press(kConvertButton);
    EXPECT_FALSE(GetDlgItem(&page, kBrowseOutputButton)->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.IsConverting(); }, 30000));
    EXPECT_TRUE(script.Shown().empty());
    EXPECT_TRUE(std::filesystem::exists(Path("out/a/a0003.jpg")));
    EXPECT_TRUE(GetDlgItem(&page, kBrowseOutputButton)->isEnabled());
}

// "总是询问": the worker waits while the page asks on the interface thread; Cancel gives a new name.
TEST_F(FileListPageTest, SaveAsQuestionOnTheInterfaceThread) {
    const std::string a = Copy(RunDocs().a, "a.pdf");
    Copy(RunDocs().a, "a0001.jpg");  // taken: the question comes at page 1
    vc::Settings(vc::theApp.settingsPath).SetInt("exists", vc::EXISTS_ASK);
    Drop({a});
    QStringList asked;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            asked << dialog->windowTitle() + " " + dialog->nameFilters().join(";");
            EXPECT_TRUE(page.IsConverting());
            dialog->reject();
        }
    });
    answer.start(20);
    Press(kConvertButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.IsConverting(); }, 30000));
    EXPECT_EQ(asked, QStringList{"Vellumcast JPEG文件(*.jpg)"});
    EXPECT_TRUE(std::filesystem::exists(Path("a0001(NEW001).jpg")));
    EXPECT_EQ(Cell(0, 4), "完成");
}

// In the main window: the run reports busy and idle, and the window refuses to switch pages
// meanwhile.
TEST(FileListInMainWindow, RunMarksTheWindowBusy) {
    const std::string settings = wintest::FreshSettingsPath("busy");
    auto dlg = wintest::OpenMainWindow(settings);
    ASSERT_TRUE(dlg);
    const std::string folder = settings.substr(0, settings.rfind('/') + 1);
    std::filesystem::copy_file(RunDocs().a, folder + "a.pdf");
    vc::CFileListPage& page = dlg->FileListPage();
    page.AddChosenFiles({QString::fromStdString(folder + "a.pdf")});
    page.ConvertButton()->setEnabled(true);
    vc::ui::MessageBoxScript script({QMessageBox::Ok});
    page.OnConvert();
    EXPECT_TRUE(dlg->IsBusy());
    vctest::ClickAt(dlg.get(), dlg->HitRectangle(vc::CMainDlg::HIT_SLOT1 + 2).center());
    EXPECT_EQ(dlg->CurrentPage(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.IsConverting(); }, 30000));
    EXPECT_FALSE(dlg->IsBusy());
    EXPECT_EQ(page.List()->topLevelItem(0)->text(4), "完成");
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].text, "转换，不允许此操作。");
}

// Edit item on two rows: the dialog shows the first row's settings under both paths, and OK
// applies its values to both rows; the settings button applies new defaults to every row.
TEST_F(FileListPageTest, EditedAndDefaultSettingsReachTheRows) {
    const std::string a = Copy(RunDocs().a, "a.pdf"), b = Copy(RunDocs().a, "b.pdf"), c = Copy(RunDocs().a, "c.pdf");
    Drop({a, b, c});
    ClickRow(0);
    ClickRow(2, Qt::ControlModifier);
    QString caption;
    QTimer answer;
    int choice = vc::CDefaultSettingsDlg::kFirstPageRadio;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* dlg = qobject_cast<vc::CDefaultSettingsDlg*>(QApplication::activeModalWidget())) {
            caption = dlg->windowTitle();
            vc::ui::GetDlgItemAs<QRadioButton>(dlg, choice)->click();
            dlg->OnOK();
        }
    });
    answer.start(20);
    Press(kEditItemButton);
    EXPECT_EQ(caption.toStdString(), "设置 - " + a + "..." + c);
    EXPECT_EQ(Cell(0, 2), "第一页");
    EXPECT_EQ(Cell(0, 3), "a0001.jpg");
    EXPECT_EQ(Cell(1, 2), "所有页");
    EXPECT_EQ(Cell(2, 3), "c0001.jpg");
    EXPECT_EQ(page.Rows()[2].path, c);

    choice = vc::CDefaultSettingsDlg::kOddPagesRadio;  // as the new defaults
    Press(kSettingsButton);
    EXPECT_EQ(caption, "默认设置");
    for (int row = 0; row < 3; ++row) EXPECT_EQ(Cell(row, 2), "奇数页") << row;
    EXPECT_EQ(Cell(1, 3), "b0001~b0002.jpg");
    EXPECT_EQ(vc::Settings(vc::theApp.settingsPath).GetInt("selPages"), vc::PAGESEL_ODD);

    // Delete in the list removes the selected row.
    ClickRow(1);
    QTest::keyClick(page.List(), Qt::Key_Delete);
    ASSERT_EQ(page.Rows().size(), 2u);
    EXPECT_EQ(page.Rows()[1].path, c);
    EXPECT_EQ(Heading(), "PDF文件 (2)");
}

// The worker never waits for the page's reports: with the interface thread held, a run
// converts every row and writes its log. The page stays locked until it has taken the reports,
// which come in the order they were sent, and its rows' records take what the run did.
TEST_F(FileListPageTest, TheWorkerNeverWaitsForThePage) {
    const std::string logs = LogIntoFolder();
    Drop({Copy(RunDocs().a, "a.pdf"), Copy(RunDocs().a, "b.pdf")});
    Press(kConvertButton);
    ASSERT_TRUE(HoldUntilLogged(logs));
    EXPECT_TRUE(page.IsConverting());
    EXPECT_EQ(Cell(1, 4), "-");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.IsConverting(); }, 30000));
    EXPECT_EQ(Cell(0, 4), "完成");
    EXPECT_EQ(Cell(1, 4), "完成");
    EXPECT_EQ(page.ConvertButton()->text(), "转换");
    EXPECT_TRUE(GetDlgItem(&page, kAddFilesButton)->isEnabled());
    EXPECT_EQ(Selected(), std::vector<int>{0});
    for (const vc::JobSettings& row : page.Rows()) EXPECT_EQ(row.processed, 1);
}

// A page that goes while its run's reports wait for it, or while its worker waits for the
// Save-As answer: its end stops and joins the worker, and nothing left for it runs.
TEST_F(FileListPageTest, APageGoesWhileItsRunWaitsForIt) {
    const std::string logs = LogIntoFolder();
    const std::string a = Copy(RunDocs().a, "a.pdf");
    auto start = [&] {
        auto other = std::make_unique<vc::CFileListPage>();
        other->Create(&frame);
        other->show();
        other->AddFile(a);
        other->OnConvert();
        return other;
    };
    auto other = start();
    ASSERT_TRUE(HoldUntilLogged(logs));
    other.reset();
    QTest::qWait(50);
    EXPECT_TRUE(std::filesystem::exists(Path("a0003.jpg")));

    // Page 1's name is now taken: the worker asks, and waits for an answer that never comes.
    vc::Settings(vc::theApp.settingsPath).SetInt("exists", vc::EXISTS_ASK);
    other = start();
    QThread::msleep(500);
    other.reset();
    QTest::qWait(50);
}

TEST_F(FileListPageTest, EmptyListCannotConvert) {
    vc::ui::MessageBoxScript script({QMessageBox::Ok});
    page.OnConvert();
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].text, "无法转换，请先添加文件！");
    EXPECT_EQ(script.Shown()[0].icon, QMessageBox::Critical);
    EXPECT_FALSE(page.IsConverting());
}

}  // namespace
