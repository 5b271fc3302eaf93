// Every control of every window takes the mouse where it is drawn. For each window one table:
// each control a user can press is found at the centre of its rectangle in the shown window,
// and a click there, sent to the window as the mouse sends it, has the control's effect. The
// table of a window must name every control of it that takes the mouse.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "buildinfo.h"
#include "converterapp.h"
#include "defaultsettingsdlg.h"
#include "files.h"
#include "fsutil.h"
#include "httpserver.h"
#include "linklabel.h"
#include "ui/dialogtemplate.h"
#include "ui/messagebox.h"
#include "ui/updown.h"
#include "updatedlg.h"
#include "windows.h"

namespace {

namespace stdfs = std::filesystem;
using vc::ui::GetDlgItem;
using vc::ui::GetDlgItemAs;
using vctest::OnNextModal;
using FileList = vc::CFileListPage;

// One control of a window's table.
struct Press {
    int id;
    std::function<void()> effect;              // checks what the click did
    std::function<void(QWidget*)> modal = {};  // the user's answer to the dialog or menu it opens
    std::function<QPoint(QWidget*)> at = {};   // where the user clicks in it; its centre when empty
};

// The ids of the window's controls that take the mouse where they are shown (-1 for one
// without an id).
std::set<int> PressableIds(const QWidget* window) {
    std::set<int> ids;
    for (const QWidget* w : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->isVisibleTo(window) && !w->testAttribute(Qt::WA_TransparentForMouseEvents))
            ids.insert(vc::ui::GetDlgCtrlID(w));
    }
    return ids;
}

// The class and title of what a click opened, closed again without an answer.
struct Opened {
    QString type;
    QString title;
    std::function<void(QWidget*)> Reject() {
        return [this](QWidget* w) {
            type = QString::fromLatin1(w->metaObject()->className());
            title = w->windowTitle();
            if (auto* dialog = qobject_cast<QDialog*>(w)) {
                dialog->reject();
            } else {
                w->close();
            }
        };
    }
};

void PressEach(QWidget* window, const std::vector<Press>& table) {
    std::set<int> listed;
    for (const Press& row : table) listed.insert(row.id);
    EXPECT_EQ(PressableIds(window), listed) << "the table must name every control that takes the mouse";
    for (const Press& row : table) {
        SCOPED_TRACE("control " + std::to_string(row.id));
        QWidget* control = GetDlgItem(window, row.id);
        ASSERT_TRUE(control);
        ASSERT_TRUE(control->isVisible() && control->isEnabled());
        EXPECT_TRUE(vctest::TakesPointerAtCentre(control));
        std::optional<OnNextModal> modal;
        if (row.modal) modal.emplace(row.modal);
        const QPoint at = row.at ? control->mapTo(control->window(), row.at(control)) : vctest::CentreInWindow(control);
        vctest::ClickAt(control->window(), at);
        if (modal) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return modal->Ran(); }, 5000)) << "nothing opened";
        }
        row.effect();
    }
}

// A check box's state flips with each click.
Press Toggles(QWidget* window, int id) {
    auto* box = GetDlgItemAs<QAbstractButton>(window, id);
    auto before = std::make_shared<bool>(box->isChecked());
    return {id, [box, before] { EXPECT_NE(box->isChecked(), *before); }};
}

// An edit box takes the focus (its window's, since the offscreen platform may leave the window
// inactive after a dialog).
Press Focuses(QWidget* window, int id) {
    QWidget* edit = GetDlgItem(window, id);
    return {id, [edit] { EXPECT_EQ(edit->window()->focusWidget(), edit); }};
}

// A combo box drops its list.
Press DropsList(int id) {
    auto seen = std::make_shared<QString>();
    return {id, [seen] { EXPECT_EQ(*seen, "QComboBoxPrivateContainer"); },
            [seen](QWidget* popup) {
                *seen = QString::fromLatin1(popup->metaObject()->className());
                QTest::keyClick(popup, Qt::Key_Escape);
            }};
}

// A combo box drops its list, and a click on an entry there chooses it.
Press ChoosesEntry(int id, QString entry, std::function<void()> effect) {
    return {id, std::move(effect), [entry](QWidget* popup) {
                auto* view = popup->findChild<QAbstractItemView*>();
                ASSERT_TRUE(view);
                const QModelIndexList found =
                    view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, entry, 1, Qt::MatchExactly);
                ASSERT_FALSE(found.isEmpty());
                view->scrollTo(found[0]);
                const QRect item = view->visualRect(found[0]);
                vctest::ClickAt(popup, view->viewport()->mapTo(popup, QPoint(item.left() + 8, item.center().y())));
            }};
}

// A button that runs a dialog of that type and title.
Press OpensDialog(int id, Opened& opened, const char* type, QString title) {
    return {id,
            [&opened, type, title] {
                EXPECT_EQ(opened.type, type);
                EXPECT_EQ(opened.title, title);
            },
            opened.Reject()};
}

// A button that asks the desktop to open an address.
Press OpensUrl(int id, wintest::UrlRecorder& recorder, QUrl url) {
    return {id, [&recorder, url] {
                ASSERT_FALSE(recorder.opened.isEmpty());
                EXPECT_EQ(recorder.opened.takeLast(), url);
            }};
}

using PointerTest = wintest::MainWindowTest;

// The main window hit-tests its own skin: nothing lies over its buttons and slots.
TEST_F(PointerTest, MainWindow) {
    vc::CMainDlg& dlg = Open();
    using H = vc::CMainDlg;
    const struct {
        int hit;
        std::function<void()> effect;
    } table[] = {
        {H::HIT_SLOT1 + 1, [&] { EXPECT_TRUE(dlg.WatchFolderPage().isVisible()); }},
        {H::HIT_SLOT1 + 2, [&] { EXPECT_TRUE(dlg.OptionsPage().isVisible()); }},
        {H::HIT_SLOT1 + 3, [&] { EXPECT_TRUE(dlg.AboutPage().isVisible()); }},
        {H::HIT_SLOT1, [&] { EXPECT_TRUE(dlg.FileListPage().isVisible()); }},
        {H::HIT_MINIMISE,
         [&] {
             EXPECT_TRUE(dlg.windowState() & Qt::WindowMinimized);
             dlg.setWindowState(Qt::WindowNoState);
         }},
        {H::HIT_CLOSE, [&] { EXPECT_FALSE(dlg.isVisible()); }},
    };
    for (const auto& row : table) {
        SCOPED_TRACE("hit rectangle " + std::to_string(row.hit));
        const QPoint at = dlg.HitRectangle(row.hit).center();
        EXPECT_EQ(vctest::WidgetAt(&dlg, at), &dlg);
        vctest::ClickAt(&dlg, at);
        row.effect();
    }
}

TEST_F(PointerTest, FileListPage) {
    using enum vc::CFileListPage::Control;
    vc::CMainDlg& dlg = Open();
    vc::CFileListPage& page = dlg.FileListPage();
    const std::string a = Copy(vctest::RunDocs().a, "a.pdf"), b = Copy(vctest::RunDocs().a, "b.pdf");
    page.AddChosenFiles({QString::fromStdString(a), QString::fromStdString(b)});
    QTreeWidget* list = page.List();
    auto row = [list](int r) {
        return [list, r](QWidget*) {
            return list->viewport()->mapTo(list, list->visualItemRect(list->topLevelItem(r)).center());
        };
    };
    auto names = [&] {
        std::vector<std::string> paths;
        for (const vc::JobSettings& job : page.Rows()) paths.push_back(job.path);
        return paths;
    };
    QLineEdit* output = page.OutputFolderEdit();
    const std::string out = Path("out/");
    stdfs::create_directories(out);
    output->setText(QString::fromStdString(out));
    wintest::UrlRecorder recorder;
    Opened opened;
    vc::ui::MessageBoxScript boxes;

    // The table, one control a row.
    // clang-format off
    PressEach(&page, {
        {kSaveInTargetRadio, [&] { EXPECT_TRUE(output->isEnabled()); }},
        Focuses(&page, kOutputFolderEdit),
        OpensDialog(kBrowseOutputButton, opened, "QFileDialog", "请选择目标文件夹:"),
        OpensUrl(kOpenOutputButton, recorder, QUrl::fromLocalFile(QString::fromStdString(out))),
        Toggles(&page, kFolderPerPdfCheck),
        OpensDialog(kSettingsButton, opened, "vc::CDefaultSettingsDlg", "默认设置"),
        {kFileList, [&] {  // b was selected
             EXPECT_TRUE(list->topLevelItem(0)->isSelected());
             EXPECT_FALSE(list->topLevelItem(1)->isSelected());
         }, {}, row(0)},
        {kMoveDownButton, [&] { EXPECT_EQ(names(), (std::vector<std::string>{b, a})); }},
        {kMoveUpButton, [&] { EXPECT_EQ(names(), (std::vector<std::string>{a, b})); }},
        OpensDialog(kEditItemButton, opened, "vc::CDefaultSettingsDlg", QString::fromStdString("设置 - " + a)),
        {kRemoveButton, [&] { EXPECT_EQ(names(), std::vector<std::string>{b}); }},
        OpensDialog(kAddFilesButton, opened, "QFileDialog", "Vellumcast"),
        OpensDialog(kAddFolderButton, opened, "QFileDialog", "请选择文件夹"),
        {kSaveInSourceRadio, [&] { EXPECT_FALSE(output->isEnabled()); }},
        {kConvertButton, [&] {
             EXPECT_TRUE(page.IsConverting());
             ASSERT_TRUE(QTest::qWaitFor([&] { return !page.IsConverting(); }, 30000));
             EXPECT_EQ(list->topLevelItem(0)->text(4), "完成");
         }},
    });
    // clang-format on
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(PointerTest, WatchedFolderPage) {
    using enum vc::CWatchFolderPage::Control;
    const std::string in = Path("in/"), out = Path("out/");
    stdfs::create_directories(in);
    stdfs::create_directories(out);
    vc::Settings settings(ini_);
    settings.SetText("input", in);
    settings.SetText("doutput", out);
    settings.SetText("second", "60");
    vc::CMainDlg& dlg = Open();
    ShowSlot(2);
    vc::CWatchFolderPage& page = dlg.WatchFolderPage();
    wintest::UrlRecorder recorder;
    Opened opened;
    const std::string autostart = std::string(std::getenv("XDG_CONFIG_HOME")) + "/autostart/Vellumcast.desktop";

    // The table, one control a row.
    // clang-format off
    PressEach(&page, {
        Focuses(&page, kInputFolderEdit),
        OpensDialog(kBrowseInputButton, opened, "QFileDialog", "选择输入文件夹:"),
        OpensUrl(kOpenInputButton, recorder, QUrl::fromLocalFile(QString::fromStdString(in))),
        Toggles(&page, kIncludeSubfoldersCheck),
        Toggles(&page, kDeleteSourceCheck),
        Focuses(&page, kOutputFolderEdit),
        OpensDialog(kBrowseOutputButton, opened, "QFileDialog", "请选择目标文件夹:"),
        OpensUrl(kOpenOutputButton, recorder, QUrl::fromLocalFile(QString::fromStdString(out))),
        Toggles(&page, kFolderPerPdfCheck),
        Toggles(&page, kKeepSubfoldersCheck),
        {kStartWithSessionCheck, [&] { EXPECT_TRUE(vc::fs::FileExists(autostart)); }},
        Toggles(&page, kAutorunCheck),
        {kIntervalCheck, [&] { EXPECT_TRUE(GetDlgItem(&page, kIntervalSecondsEdit)->isEnabled()); }},
        Focuses(&page, kIntervalSecondsEdit),
        OpensDialog(kSettingsButton, opened, "vc::CDefaultSettingsDlg", "默认设置"),
        {kStartStopButton, [&] {
             EXPECT_TRUE(page.IsRunning());
             EXPECT_TRUE(dlg.IsBusy());
             EXPECT_FALSE(GetDlgItem(&page, kIncludeSubfoldersCheck)->isEnabled());
         }},
    });
    // clang-format on
    // The same button stops the watch.
    vctest::ClickCentre(GetDlgItem(&page, kStartStopButton));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.IsRunning() && !dlg.IsBusy(); }, 10000));
}

TEST_F(PointerTest, OptionsPage) {
    using enum vc::COptionsPage::Control;
    vc::CMainDlg& dlg = Open();
    ShowSlot(3);
    vc::COptionsPage& page = dlg.OptionsPage();
    Opened opened;
    // The table, one control a row.
    // clang-format off
    PressEach(&page, {
        DropsList(kAfterRunCombo),
        DropsList(kExistingFilesCombo),
        DropsList(kPriorityCombo),
        {kLogCheck, [&] { EXPECT_TRUE(GetDlgItem(&page, kBrowseLogFolderButton)->isEnabled()); }},
        Focuses(&page, kLogFolderEdit),
        OpensDialog(kBrowseLogFolderButton, opened, "QFileDialog", "选择日志文件夹"),
    });
    // clang-format on
}

// "检查更新" asks the build's server through a proxy of the test's own: nothing leaves the
// machine.
TEST_F(PointerTest, AboutPage) {
    using enum vc::CAboutPage::Control;
    vc::CMainDlg& dlg = Open();
    ShowSlot(4);
    vc::CAboutPage& page = dlg.AboutPage();
    vctest::TinyHttpServer proxy([](const std::string&) { return vctest::HttpResponse(200, "7.1"); });
    ::setenv("http_proxy", proxy.Base().c_str(), 1);
    ::setenv("https_proxy", proxy.Base().c_str(), 1);
    ::unsetenv("NO_PROXY");
    ::unsetenv("no_proxy");
    wintest::UrlRecorder recorder;
    Opened opened;
    // The table, one control a row.
    // clang-format off
    PressEach(&page, {
        OpensDialog(kCheckUpdateButton, opened, "vc::CUpdateDlg", "检查新版本"),
        OpensUrl(kWebLink, recorder, QUrl(VC_WEB_ADDRESS)),
        OpensUrl(kMailLink, recorder, QUrl("mailto:" VC_SUPPORT_MAIL)),
        OpensUrl(kHelpButton, recorder, QUrl::fromLocalFile(QString::fromStdString(vc::fs::AppFolder()) + "help.html")),
    });
    // clang-format on
    ::unsetenv("http_proxy");
    ::unsetenv("https_proxy");
    ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    EXPECT_EQ(proxy.Requests().size(), 1u);
}

TEST_F(PointerTest, DefaultSettingsDialog) {
    using enum vc::CDefaultSettingsDlg::Control;
    vc::theApp.settingsPath = ini_;
    vc::theApp.editionCode = vc::kEditionJpeg;
    vc::CDefaultSettingsDlg dlg;
    dlg.SetEditTarget(vc::LoadJobDefaults(vc::Settings(ini_), vc::kEditionJpeg, vc::JobLoader::FileList), "默认设置",
                      0);
    dlg.OnInitDialog();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    auto checked = [&](int id) {
        return [&dlg, id] { EXPECT_TRUE(GetDlgItemAs<QRadioButton>(&dlg, id)->isChecked()); };
    };
    auto* quality = GetDlgItemAs<QSlider>(&dlg, kJpegQualitySlider);
    const int qualityBefore = quality->value();
    auto* spin = GetDlgItemAs<vc::ui::UpDownCtrl>(&dlg, kCounterSpin);
    // The table, one control a row.
    // clang-format off
    PressEach(&dlg, {
        Focuses(&dlg, kPasswordEdit),
        {kEvenPagesRadio, checked(kEvenPagesRadio)},
        {kOddPagesRadio, checked(kOddPagesRadio)},
        {kFirstPageRadio, checked(kFirstPageRadio)},
        {kLastPageRadio, checked(kLastPageRadio)},
        {kRangeRadio, [&] { EXPECT_TRUE(GetDlgItem(&dlg, kRangeEdit)->isEnabled()); }},
        Focuses(&dlg, kRangeEdit),
        {kAllPagesRadio, [&] { EXPECT_FALSE(GetDlgItem(&dlg, kRangeEdit)->isEnabled()); }},
        DropsList(kTypeCombo),
        DropsList(kColourCombo),
        // Left of the handle: a page down.
        {kJpegQualitySlider, [&] { EXPECT_LT(quality->value(), qualityBefore); }, {}, [](QWidget* w) { return QPoint(4, w->height() / 2); }},
        DropsList(kXDpiCombo),
        DropsList(kYDpiCombo),
        {kCustomSizeCheck, [&] { EXPECT_TRUE(GetDlgItem(&dlg, kPaperSizeCombo)->isEnabled()); }},
        ChoosesEntry(kPaperSizeCombo, "自定义", [&] { EXPECT_TRUE(GetDlgItem(&dlg, kWidthEdit)->isEnabled()); }),
        Focuses(&dlg, kWidthEdit),
        Focuses(&dlg, kHeightEdit),
        DropsList(kRotationCombo),
        {kRenameCheck, [&] { EXPECT_TRUE(GetDlgItem(&dlg, kPatternEdit)->isEnabled()); }},
        Focuses(&dlg, kPatternEdit),
        Focuses(&dlg, kCounterEdit),
        // The upper arrow steps up.
        {kCounterSpin, [&, start = spin->GetPos()] { EXPECT_EQ(spin->GetPos(), start + 1); }, {},
         [](QWidget* w) { return QPoint(w->width() / 2, w->height() / 4); }},
        {kCancelButton, [&] {
             EXPECT_FALSE(dlg.isVisible());
             EXPECT_EQ(dlg.result(), QDialog::Rejected);
             dlg.show();  // again, for OK
             ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
         }},
        {kOkButton, [&] {
             EXPECT_FALSE(dlg.isVisible());
             EXPECT_EQ(dlg.result(), QDialog::Accepted);
         }},
    });
    // clang-format on
}

TEST_F(PointerTest, UpdateDialog) {
    using enum vc::CUpdateDlg::Control;
    vctest::TinyHttpServer server([](const std::string&) { return vctest::HttpResponse(200, "8.0"); });
    vc::UpdateRequest request = vc::CUpdateDlg::DefaultRequest();
    request.server = server.Base();
    vc::CUpdateDlg dlg(nullptr, request);
    dlg.OnInitDialog();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    wintest::UrlRecorder recorder;
    // The table, one control a row.
    // clang-format off
    PressEach(&dlg, {
        OpensUrl(kDownloadLink, recorder, QUrl(QString::fromStdString(server.Base() + "/bin/vellumcast.exe"))),
        {kOkButton, [&] { EXPECT_FALSE(dlg.isVisible()); }},
    });
    // clang-format on
}

// A message box's buttons answer where they are drawn.
TEST_F(PointerTest, MessageBoxes) {
    const struct {
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton press;
        const char* text;
    } table[] = {
        {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, "确定"},
        {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, "取消"},
        {QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, "是(Y)"},
        {QMessageBox::Yes | QMessageBox::No, QMessageBox::No, "否(N)"},
        {QMessageBox::Ok, QMessageBox::Ok, "确定"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.text);
        QString text;
        OnNextModal answer([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_TRUE(box);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
            QAbstractButton* button = box->button(row.press);
            ASSERT_TRUE(button);
            text = button->text().remove(QLatin1Char('&'));
            EXPECT_TRUE(vctest::TakesPointerAtCentre(button));
            vctest::ClickCentre(button);
        });
        const auto pressed = vc::ui::AppMessageBox::Show(nullptr, "?", "Vellumcast", QMessageBox::Warning, row.buttons);
        EXPECT_TRUE(answer.Ran());
        EXPECT_EQ(text, row.text);
        EXPECT_EQ(pressed, row.press);
    }
}

// The folder picker of "添加文件夹": its added check box, the folder view and its buttons.
TEST_F(PointerTest, FolderPicker) {
    vc::CMainDlg& dlg = Open();
    vc::CFileListPage& page = dlg.FileListPage();
    const std::string root = Path("pick/"), sub = root + "sub/";
    stdfs::create_directories(sub);
    stdfs::create_directories(Path("other"));
    stdfs::copy_file(vctest::RunDocs().a, sub + "s.pdf");
    vc::Settings(ini_).SetText("openDir", Path("other"));
    vc::Settings(ini_).SetInt("subdir", 0);
    OnNextModal pick([&](QWidget* w) {
        auto* picker = qobject_cast<QFileDialog*>(w);
        ASSERT_TRUE(picker);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
        // Every button, box and view of the dialog that is shown takes the mouse at its centre.
        for (QWidget* control : picker->findChildren<QWidget*>()) {
            const bool takes = qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control) ||
                               qobject_cast<QLineEdit*>(control) || qobject_cast<QAbstractItemView*>(control);
            if (takes && control->isVisible() && !qobject_cast<QLineEdit*>(control->parentWidget()) &&
                !qobject_cast<QComboBox*>(control->parentWidget())) {
                EXPECT_TRUE(vctest::TakesPointerAtCentre(control)) << control->objectName().toStdString();
            }
        }
        auto* box = picker->findChild<QCheckBox*>(QStringLiteral("includeSubfolders"));
        ASSERT_TRUE(box);
        vctest::ClickCentre(box);
        EXPECT_TRUE(box->isChecked());
        // The folder "pick" in the view (the dialog opens on "other"), then the accept button.
        auto* view = picker->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_TRUE(view && view->isVisible());
        const QModelIndex folder = wintest::WaitForEntry(view, "pick");
        ASSERT_TRUE(folder.isValid());
        vctest::ClickAt(picker, view->viewport()->mapTo(picker, view->visualRect(folder).center()));
        EXPECT_EQ(view->selectionModel()->currentIndex().data().toString(), "pick");
        auto* buttons = picker->findChild<QDialogButtonBox*>();
        ASSERT_TRUE(buttons);
        vctest::ClickCentre(buttons->button(QDialogButtonBox::Open));
    });
    vctest::ClickCentre(GetDlgItem(&page, FileList::kAddFolderButton));
    EXPECT_TRUE(pick.Ran());
    ASSERT_EQ(page.Rows().size(), 1u);
    EXPECT_EQ(page.Rows()[0].path, sub + "s.pdf");
    EXPECT_EQ(vc::Settings(ini_).GetInt("subdir"), 1);
}

}  // namespace
