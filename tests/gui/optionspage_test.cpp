// The Options page: its entries, defaults, the log folder box following the check box, what
// is written when it is hidden and at the end, and the log folder's limit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "converterapp.h"
#include "windows.h"

using namespace wintest;
using vc::CMainDlg;
using enum vc::COptionsPage::Control;

namespace {

// The entries are collected in order, so a whole list is compared in one check.
QStringList Items(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
}

// Each test gets its own settings file named after it, just as in the main-window tests.
class OptionsPage : public ::testing::Test {
protected:
    void SetUp() override {
        settingsPath =
            FreshSettingsPath(QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }
    // The main window with the options page shown.
    std::unique_ptr<CMainDlg> OpenOnOptions() {
        auto dlg = OpenMainWindow(settingsPath);
        EXPECT_TRUE(dlg);
        // HIT_SLOT1 + 2 is slot 3, the Options page.
        vctest::ClickAt(dlg.get(), dlg->HitRectangle(CMainDlg::HIT_SLOT1 + 2).center());
        EXPECT_TRUE(dlg->OptionsPage().isVisible());
        return dlg;
    }
    // HIT_SLOT1 + 3 is slot 4, the About page. Switching to it hides Options, and hiding is what
    // makes the page write its keys.
    void HideOptions(CMainDlg& dlg) { vctest::ClickAt(&dlg, dlg.HitRectangle(CMainDlg::HIT_SLOT1 + 3).center()); }
    QComboBox* Combo(CMainDlg& dlg, int id) { return vc::ui::GetDlgItemAs<QComboBox>(&dlg.OptionsPage(), id); }
    QWidget* Item(CMainDlg& dlg, int id) { return vc::ui::GetDlgItem(&dlg.OptionsPage(), id); }
    vc::Settings Ini() const { return vc::Settings(settingsPath); }
    // Everything up to and including the last '/', e.g. "/tmp/t/a.ini" gives "/tmp/t/". With no
    // '/', rfind gives npos, npos + 1 wraps to 0 and the result is empty.
    std::string SettingsFolder() const { return settingsPath.substr(0, settingsPath.rfind('/') + 1); }

    std::string settingsPath;
};

TEST_F(OptionsPage, EntriesAndTextsOfThePage) {
    auto dlg = OpenOnOptions();
    // Seven after-run entries, three for existing files and five priorities. Stored indices refer
    // to these positions.
    EXPECT_EQ(Items(Combo(*dlg, kAfterRunCombo)),
              QStringList({"什么都不做", "关机", "待命", "重启", "注销", "退出程序", "打开输出"}));
    EXPECT_EQ(Items(Combo(*dlg, kExistingFilesCombo)), QStringList({"总是询问", "覆盖", "创建新文件"}));
    EXPECT_EQ(Items(Combo(*dlg, kPriorityCombo)), QStringList({"空闲", "低于正常", "正常", "高于正常", "高"}));
    const struct {
        int id;
        const char* text;
    } texts[] = {
        {kAfterRunLabel, "转换后："}, {kExistingFilesLabel, "如果输出文件存在："}, {kPriorityLabel, "进程优先级："}};
    for (const auto& t : texts) EXPECT_EQ(vc::ui::GetDlgItemAs<QLabel>(&dlg->OptionsPage(), t.id)->text(), t.text);
    EXPECT_EQ(vc::ui::GetDlgItemAs<QGroupBox>(&dlg->OptionsPage(), kAfterRunGroup)->title(), "转换后");
    EXPECT_EQ(vc::ui::GetDlgItemAs<QGroupBox>(&dlg->OptionsPage(), kExistingFilesGroup)->title(), "现有文件");
    EXPECT_EQ(vc::ui::GetDlgItemAs<QGroupBox>(&dlg->OptionsPage(), kProcessGroup)->title(), "进程");
    EXPECT_EQ(dlg->OptionsPage().LogCheck()->text(), "记录日志");
    EXPECT_EQ(vc::ui::GetDlgItemAs<QPushButton>(&dlg->OptionsPage(), kBrowseLogFolderButton)->text(), "...");
    // The folder box is read-only, so it changes only through SetLogFolder or the folder browser.
    EXPECT_TRUE(dlg->OptionsPage().LogFolderEdit()->isReadOnly());
}

TEST_F(OptionsPage, DefaultsOfAnEmptySettingsFile) {
    auto dlg = OpenOnOptions();
    EXPECT_EQ(Combo(*dlg, kAfterRunCombo)->currentText(), "什么都不做");
    // Defaults: after-run index 0, existing files index 2 and priority index 2.
    EXPECT_EQ(Combo(*dlg, kExistingFilesCombo)->currentText(), "创建新文件");
    EXPECT_EQ(Combo(*dlg, kPriorityCombo)->currentText(), "正常");
    EXPECT_FALSE(dlg->OptionsPage().LogCheck()->isChecked());
    EXPECT_EQ(dlg->OptionsPage().LogFolderEdit()->text().toStdString(), SettingsFolder());
    // With logging off, both the folder box and its browse button start disabled.
    EXPECT_FALSE(Item(*dlg, kLogFolderEdit)->isEnabled());
    EXPECT_FALSE(Item(*dlg, kBrowseLogFolderButton)->isEnabled());
}

// Every showing reads the file again; every hiding writes all five keys.
TEST_F(OptionsPage, ReadAtEveryShowingWrittenAtEveryHiding) {
    auto dlg = OpenOnOptions();
    HideOptions(*dlg);
    const vc::Settings ini = Ini();
    // The raw file strings are read, with "-" as the fallback, to show that the key exists at all.
    EXPECT_EQ(ini.File().GetString("设置", "after", "-"), "0");
    EXPECT_EQ(ini.File().GetString("设置", "exists", "-"), "2");
    EXPECT_EQ(ini.File().GetString("设置", "优先", "-"), "2");
    EXPECT_EQ(ini.File().GetString("设置", "log", "-"), "0");
    EXPECT_EQ(ini.File().GetString("设置", "logpath", "-"), SettingsFolder());

    // These are written straight to the file while the page is hidden. Clicking slot 3 then makes
    // the page read them again.
    ini.SetInt("after", 3);
    ini.SetInt("exists", 0);
    ini.SetInt("优先", 4);
    ini.SetInt("log", 1);
    ini.SetText("logpath", "/var/log/日志");
    vctest::ClickAt(dlg.get(), dlg->HitRectangle(CMainDlg::HIT_SLOT1 + 2).center());
    // Index 3 selects entry 3, index 0 entry 0, and priority 4 the last of its five entries.
    EXPECT_EQ(Combo(*dlg, kAfterRunCombo)->currentText(), "重启");
    EXPECT_EQ(Combo(*dlg, kExistingFilesCombo)->currentText(), "总是询问");
    EXPECT_EQ(Combo(*dlg, kPriorityCombo)->currentText(), "高");
    EXPECT_TRUE(dlg->OptionsPage().LogCheck()->isChecked());
    // log = 1 read at showing enables the folder controls just as a click would.
    EXPECT_TRUE(Item(*dlg, kLogFolderEdit)->isEnabled());
    EXPECT_TRUE(Item(*dlg, kBrowseLogFolderButton)->isEnabled());
    EXPECT_EQ(dlg->OptionsPage().LogFolderEdit()->text(), "/var/log/日志");

    // Index 6 is the last after-run entry. The other keys are written back as they were read.
    Combo(*dlg, kAfterRunCombo)->setCurrentIndex(6);
    HideOptions(*dlg);
    EXPECT_EQ(Ini().GetInt("after", 99), 6);
    EXPECT_EQ(Ini().GetInt("优先", 99), 4);
    EXPECT_EQ(Ini().GetText("logpath", ""), "/var/log/日志");
}

// A stored index outside a list shows no selection and is written back as -1.
TEST_F(OptionsPage, OutOfRangeIndexShowsNothingAndSavesMinusOne) {
    // 9 lies past the seven entries, -4 is negative, and 5 is one past priority's last index, 4.
    Ini().SetInt("after", 9);
    Ini().SetInt("exists", -4);
    Ini().SetInt("优先", 5);
    auto dlg = OpenOnOptions();
    for (int id : {kAfterRunCombo, kExistingFilesCombo, kPriorityCombo}) {
        EXPECT_EQ(Combo(*dlg, id)->currentIndex(), -1) << id;
        EXPECT_EQ(Combo(*dlg, id)->currentText(), "") << id;
    }
    HideOptions(*dlg);
    // The combo's currentIndex, -1, is what gets written back.
    EXPECT_EQ(Ini().GetInt("after", 99), -1);
    EXPECT_EQ(Ini().GetInt("exists", 99), -1);
    EXPECT_EQ(Ini().GetInt("优先", 99), -1);
}

TEST_F(OptionsPage, LogCheckBoxEnablesTheFolderAtOnceAndIsSavedLater) {
    auto dlg = OpenOnOptions();
    auto* check = dlg->OptionsPage().LogCheck();
    // The click enables the folder controls at once, with no hide needed.
    vctest::ClickCentre(check);
    EXPECT_TRUE(check->isChecked());
    EXPECT_TRUE(Item(*dlg, kLogFolderEdit)->isEnabled());
    EXPECT_TRUE(Item(*dlg, kBrowseLogFolderButton)->isEnabled());
    // The fallback 99 comes back, so the key is still absent from the file.
    EXPECT_EQ(Ini().GetInt("log", 99), 99);  // not yet written
    HideOptions(*dlg);
    EXPECT_EQ(Ini().GetInt("log", 99), 1);

    // Showing the page again reads log = 1, so the check starts ticked. The click below unticks
    // it.
    vctest::ClickAt(dlg.get(), dlg->HitRectangle(CMainDlg::HIT_SLOT1 + 2).center());
    vctest::ClickCentre(check);
    EXPECT_FALSE(Item(*dlg, kLogFolderEdit)->isEnabled());
    EXPECT_FALSE(Item(*dlg, kBrowseLogFolderButton)->isEnabled());
    // The end of the program writes too, also for a page that is shown.
    vctest::ClickAt(dlg.get(), dlg->HitRectangle(CMainDlg::HIT_CLOSE).center());
    // The close button's end wrote the unticked state from the page that was still shown.
    EXPECT_EQ(Ini().GetInt("log", 99), 0);
}

// A chosen folder is stored when the page is hidden; one longer than 255 characters is refused
// whole instead of being cut into another folder's name.
TEST_F(OptionsPage, ChosenLogFolderAndItsLimit) {
    auto dlg = OpenOnOptions();
    auto* box = dlg->OptionsPage().LogFolderEdit();
    const QString fits = "/" + QString(254, QChar(0x65E5));  // 255 characters, 763 bytes
    // A path of exactly 255 characters is taken, and the box shows it.
    EXPECT_TRUE(dlg->OptionsPage().SetLogFolder(fits));
    EXPECT_EQ(box->text(), fits);
    // 256 characters are refused, and the box keeps the earlier path.
    EXPECT_FALSE(dlg->OptionsPage().SetLogFolder(fits + "x"));
    EXPECT_EQ(box->text(), fits);
    // An empty folder is refused too.
    EXPECT_FALSE(dlg->OptionsPage().SetLogFolder(""));
    HideOptions(*dlg);
    // The page stores the box's text, so the 255-character path is what reaches the file.
    EXPECT_EQ(QString::fromStdString(Ini().GetText("logpath", "")), fits);
}

// The folder browser of "..." is titled as the page asks, and its choice reaches the box.
TEST_F(OptionsPage, BrowseButtonOpensTheFolderBrowser) {
    // Logging is turned on first so that the browse button is enabled when the page opens.
    Ini().SetInt("log", 1);
    auto dlg = OpenOnOptions();
    const QString chosen = vctest::HomeFolder("logs");
    QString title;
    // Posted before click(), so it fires once an event loop runs, which the modal browser's own
    // loop provides while it is shown.
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        title = modal->windowTitle();
        auto* files = qobject_cast<QFileDialog*>(modal);
        // A modal that is not a file dialog is closed so that the click can return, and the title
        // check then reports what it was.
        if (!files) {
            modal->close();
            return;
        }
        files->setDirectory(chosen);
        files->selectFile(chosen);
        // Accepting through the meta-object ends the browser with the chosen folder as its answer.
        QMetaObject::invokeMethod(files, "accept");
    });
    vc::ui::GetDlgItemAs<QPushButton>(&dlg->OptionsPage(), kBrowseLogFolderButton)->click();
    EXPECT_EQ(title, "选择日志文件夹");
    // The browser's choice is shown in the box straight away.
    EXPECT_EQ(dlg->OptionsPage().LogFolderEdit()->text(), chosen);
}

}  // namespace
