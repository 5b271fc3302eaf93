// The file-list page offscreen: rows added by drops, the heading and previews, removing and
// moving rows, and a run on the page with its button, locked controls and statuses.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QTimer>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <filesystem>

#include "converterapp.h"
#include "defaultsettingsdlg.h"
#include "filelistpage.h"
#include "gui.h"
#include "windows.h"
#include "files.h"
#include "ui/dialogtemplate.h"
#include "ui/messagebox.h"

namespace {

using vctest::RunDocs;
using vc::ui::GetDlgItem;

class FileListPageTest : public vctest::ScratchTest {
protected:
    void SetUp() override {
        vc::theApp.settingsPath = Path("Settings.ini");
        vc::theApp.editionCode = vc::kEditionJpeg;
        frame.resize(594, 456);
        page.Create(&frame);
        page.show();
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
    QString Heading() { return page.List()->headerItem()->text(0); }

    QWidget frame;
    vc::CFileListPage page;
};

TEST_F(FileListPageTest, FirstShowingMakesTheDefaultFolderAndColumns) {
    EXPECT_EQ(Heading(), "PDF文件 (0)");
    QStringList headings;
    for (int c = 0; c < 5; ++c) headings << page.List()->headerItem()->text(c);
    EXPECT_EQ(headings, (QStringList{"PDF文件 (0)", "页", "范围", "图像文件", "状态"}));
    const QString folder = QDir::homePath() + "/Quenmark/Vellumcast/";
    EXPECT_EQ(vc::ui::GetDlgItemAs<QLineEdit>(&page, 1044)->text(), folder);
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_TRUE(vc::ui::GetDlgItemAs<QRadioButton>(&page, 1055)->isChecked());
    EXPECT_FALSE(GetDlgItem(&page, 1045)->isEnabled());
    page.hide();
    vc::Settings settings(vc::theApp.settingsPath);
    EXPECT_EQ(settings.GetText("output"), folder.toStdString());
    EXPECT_EQ(settings.GetText("outMode"), "0");
}

TEST_F(FileListPageTest, DroppedFilesBecomeRows) {
    const std::string a = Copy(RunDocs().a, "a.pdf"), b = Copy(RunDocs().a, "report.pdf"), enc = Copy(RunDocs().enc, "enc.pdf");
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
    EXPECT_TRUE(GetDlgItem(&page, 1040)->isEnabled());
    EXPECT_TRUE(GetDlgItem(&page, 1037)->isEnabled());

    Drop({enc});
    EXPECT_EQ(Cell(2, 1), "限制");
    EXPECT_EQ(Cell(2, 3), "");

    // A click on an empty part of the list clears the selection and disables the item buttons.
    QTest::mouseClick(page.List()->viewport(), Qt::LeftButton, {}, QPoint(200, 150));
    QTest::qWait(10);
    EXPECT_FALSE(GetDlgItem(&page, 1037)->isEnabled());
    page.List()->topLevelItem(2)->setSelected(true);

    // Two rows selected: the question; Cancel keeps them, OK removes them.
    page.List()->topLevelItem(0)->setSelected(true);
    {
        vc::ui::MessageBoxScript script({QMessageBox::Cancel, QMessageBox::Ok});
        page.OnRemove();
        EXPECT_EQ(page.Rows().size(), 3u);
        page.OnRemove();
        ASSERT_EQ(script.Shown().size(), 2u);
        EXPECT_EQ(script.Shown()[0].text, "您确定要删除选择项目？");
    }
    ASSERT_EQ(page.Rows().size(), 1u);
    EXPECT_EQ(page.Rows()[0].path, b);  // rows 0 and 2 were selected
    EXPECT_EQ(Heading(), "PDF文件 (1)");
    EXPECT_TRUE(page.List()->topLevelItem(0)->isSelected());
}

TEST_F(FileListPageTest, BlocksMoveUpAndDown) {
    for (const char* name : {"r0.pdf", "r1.pdf", "r2.pdf", "r3.pdf"}) Drop({Copy(RunDocs().a, name)});
    page.List()->clearSelection();
    page.List()->topLevelItem(2)->setSelected(true);
    page.List()->topLevelItem(3)->setSelected(true);
    page.OnMoveUp();
    QStringList order;
    for (int i = 0; i < 4; ++i) order << QFileInfo(Cell(i, 0)).fileName();
    EXPECT_EQ(order, (QStringList{"r0.pdf", "r2.pdf", "r3.pdf", "r1.pdf"}));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(page.Rows()[static_cast<size_t>(i)].path, Cell(i, 0).toStdString());
    EXPECT_TRUE(page.List()->topLevelItem(1)->isSelected());
    EXPECT_TRUE(page.List()->topLevelItem(2)->isSelected());
    EXPECT_EQ(page.List()->currentItem(), page.List()->topLevelItem(1));
    page.OnMoveUp();
    page.OnMoveUp();  // row 0 is selected now: nothing moves
    order.clear();
    for (int i = 0; i < 4; ++i) order << QFileInfo(Cell(i, 0)).fileName();
    EXPECT_EQ(order, (QStringList{"r2.pdf", "r3.pdf", "r0.pdf", "r1.pdf"}));
    page.OnMoveDown();
    order.clear();
    for (int i = 0; i < 4; ++i) order << QFileInfo(Cell(i, 0)).fileName();
    EXPECT_EQ(order, (QStringList{"r0.pdf", "r2.pdf", "r3.pdf", "r1.pdf"}));
}

TEST_F(FileListPageTest, ARunOnThePage) {
    Drop({Copy(RunDocs().a, "a.pdf"), Copy(RunDocs().a, "b.pdf")});
    auto* convert = vc::ui::GetDlgItemAs<QPushButton>(&page, 1040);
    QTest::mouseClick(convert, Qt::LeftButton);
    EXPECT_EQ(convert->text(), "停止");
    EXPECT_TRUE(convert->isEnabled());
    for (int id : {1036, 1131, 1037, 1038, 1039, 1126, 1106, 1055, 1056, 1107, 1044, 1045, 1046})
        EXPECT_FALSE(GetDlgItem(&page, id)->isEnabled()) << id;
    EXPECT_TRUE(page.IsConverting());
    Drop({Copy(RunDocs().a, "c.pdf")});  // ignored while converting
    EXPECT_EQ(page.Rows().size(), 2u);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.IsConverting(); }, 30000));
    EXPECT_EQ(convert->text(), "转换");
    EXPECT_EQ(Cell(0, 4), "完成");
    EXPECT_EQ(Cell(1, 4), "完成");
    for (int id : {1036, 1131, 1037, 1038, 1039, 1126, 1106, 1055, 1056, 1107})
        EXPECT_TRUE(GetDlgItem(&page, id)->isEnabled()) << id;
    EXPECT_TRUE(std::filesystem::exists(Path("b0003.jpg")));
    EXPECT_TRUE(page.List()->topLevelItem(0)->isSelected());

    // Every row done: a new run without a question; the target folder with a folder per PDF.
    vc::ui::GetDlgItemAs<QRadioButton>(&page, 1056)->click();
    vc::ui::GetDlgItemAs<QLineEdit>(&page, 1044)->setText(QString::fromStdString(Path("out/")));
    vc::ui::GetDlgItemAs<QCheckBox>(&page, 1107)->setChecked(true);
    vc::ui::MessageBoxScript script;
    QTest::mouseClick(convert, Qt::LeftButton);
    EXPECT_FALSE(GetDlgItem(&page, 1045)->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.IsConverting(); }, 30000));
    EXPECT_TRUE(script.Shown().empty());
    EXPECT_TRUE(std::filesystem::exists(Path("out/a/a0003.jpg")));
    EXPECT_TRUE(GetDlgItem(&page, 1045)->isEnabled());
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
    QTest::mouseClick(vc::ui::GetDlgItemAs<QPushButton>(&page, 1040), Qt::LeftButton);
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
    vc::ui::GetDlgItem(&page, 1040)->setEnabled(true);
    vc::ui::MessageBoxScript script({QMessageBox::Ok});
    page.OnConvert();
    EXPECT_TRUE(dlg->IsBusy());
    wintest::Click(dlg.get(), wintest::Centre(dlg->HitRectangle(vc::CMainDlg::HIT_SLOT1 + 2)));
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
    QTest::keyClick(page.List(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(page.List()->selectedItems().size(), 3);
    page.List()->topLevelItem(1)->setSelected(false);
    QString caption;
    QTimer answer;
    int choice = 1129;  // "第一页"
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* dlg = qobject_cast<vc::CDefaultSettingsDlg*>(QApplication::activeModalWidget())) {
            caption = dlg->windowTitle();
            vc::ui::GetDlgItemAs<QRadioButton>(dlg, choice)->click();
            dlg->OnOK();
        }
    });
    answer.start(20);
    page.OnEditItem();
    EXPECT_EQ(caption.toStdString(), "设置 - " + a + "..." + c);
    EXPECT_EQ(Cell(0, 2), "第一页");
    EXPECT_EQ(Cell(0, 3), "a0001.jpg");
    EXPECT_EQ(Cell(1, 2), "所有页");
    EXPECT_EQ(Cell(2, 3), "c0001.jpg");
    EXPECT_EQ(page.Rows()[2].path, c);

    choice = 1128;  // "奇数页" as the new defaults
    page.OnSettings();
    EXPECT_EQ(caption, "默认设置");
    for (int row = 0; row < 3; ++row) EXPECT_EQ(Cell(row, 2), "奇数页") << row;
    EXPECT_EQ(Cell(1, 3), "b0001~b0002.jpg");
    EXPECT_EQ(vc::Settings(vc::theApp.settingsPath).GetInt("selPages"), vc::PAGESEL_ODD);

    // Delete in the list removes the selected row; Up and Down do not move the selection.
    page.SelectRow(1);
    QTest::keyClick(page.List(), Qt::Key_Down);
    EXPECT_TRUE(page.List()->topLevelItem(1)->isSelected());
    QTest::keyClick(page.List(), Qt::Key_Delete);
    ASSERT_EQ(page.Rows().size(), 2u);
    EXPECT_EQ(page.Rows()[1].path, c);
    EXPECT_EQ(Heading(), "PDF文件 (2)");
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
