// Names typed into the file and folder dialogs, key by key as the keyboard sends them, are the
// names the program takes: several quoted names in "添加" whatever their number, order and the
// spaces after them, before and after the dialog moved to a typed folder, and none of them when
// one is missing; one name in each folder dialog and in the Save-As question.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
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
using wintest::PressKey;
using wintest::TypeKeys;

// The file dialog's name box, clicked into as a user does before typing.
QLineEdit* FocusNameBox(QFileDialog* dialog) {
    auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    EXPECT_TRUE(box && box->isVisible());
    if (!box) return nullptr;
    EXPECT_TRUE(wintest::WaitForKeys(dialog));
    vctest::ClickCentre(box);
    EXPECT_EQ(QApplication::focusWidget(), box);
    return box;
}

// Clicks the opener and runs `act` on the file dialog that opens, at once or (a question of a
// run) later; a dialog that `act` left open is cancelled (a failure).
void OnNextFileDialog(QWidget* opener, const std::function<void(QFileDialog*)>& act) {
    vctest::OnNextModal modal(
        [&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (dialog) act(dialog);
            EXPECT_TRUE(dialog) << w->metaObject()->className();
            if (w->isVisible()) {
                ADD_FAILURE() << "the dialog stayed open";
                w->close();
            }
        },
        30000);
    vctest::ClickCentre(opener);
    EXPECT_TRUE(QTest::qWaitFor([&] { return modal.Ran(); }, 30000));
}

using TypedNames = wintest::MainWindowTest;

TEST_F(TypedNames, AddFilesTakesEveryTypedName) {
    const std::string docs = Path("docs/"), elsewhere = Path("elsewhere/");
    stdfs::create_directories(docs);
    stdfs::create_directories(elsewhere);
    for (const char* name : {"first.pdf", "second.pdf", "third.pdf"})
        Copy(vctest::RunDocs().a, "docs/" + std::string(name));
    Copy(vctest::RunDocs().a, "elsewhere/other.pdf");
    vc::CMainDlg& dlg = Open();
    FileList& page = dlg.FileListPage();

    struct Case {
        const char* typed;
        std::vector<std::string> added;
    };
    // clang-format off
    const Case cases[] = {
        {R"("first.pdf")",                              {"first.pdf"}},
        {R"("first.pdf" )",                             {"first.pdf"}},
        {R"("first.pdf" "second.pdf")",                 {"first.pdf", "second.pdf"}},
        {R"("first.pdf" "second.pdf" )",                {"first.pdf", "second.pdf"}},
        {R"("first.pdf" "second.pdf" "third.pdf")",     {"first.pdf", "second.pdf", "third.pdf"}},
        {R"("first.pdf" "second.pdf" "third.pdf" )",    {"first.pdf", "second.pdf", "third.pdf"}},
        {R"("third.pdf" "first.pdf" "second.pdf")",     {"third.pdf", "first.pdf", "second.pdf"}},
        {R"("second.pdf" "third.pdf" )",                {"second.pdf", "third.pdf"}},
    };
    // clang-format on
    for (const bool typeFolder : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(typeFolder ? "after typing the folder: " : "in the folder: ") + c.typed);
            vc::Settings(ini_).SetText("OpenFile", typeFolder ? elsewhere : docs);
            const size_t before = page.Rows().size();
            OnNextFileDialog(GetDlgItem(&page, FileList::kAddFilesButton), [&](QFileDialog* dialog) {
                auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
                ASSERT_TRUE(view);
                ASSERT_TRUE(FocusNameBox(dialog));
                if (typeFolder) {
                    ASSERT_TRUE(wintest::WaitForEntry(view, "other.pdf").isValid());
                    TypeKeys(QString::fromStdString(docs));
                    PressKey(Qt::Key_Return);
                }
                // The user reads the folder's files before naming them.
                ASSERT_TRUE(wintest::WaitForEntry(view, "third.pdf").isValid());
                TypeKeys(QString::fromUtf8(c.typed));
                PressKey(Qt::Key_Return);
            });
            // In the order the dialog returns them: as typed, or as its list shows them when it
            // sorted the list again while the names were typed.
            std::vector<std::string> added;
            for (size_t i = before; i < page.Rows().size(); ++i) added.push_back(page.Rows()[i].path);
            std::vector<std::string> expected;
            for (const std::string& name : c.added) expected.push_back(docs + name);
            std::sort(added.begin(), added.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(added, expected);
        }
    }
}

// A typed list that names a missing file is refused as that name alone is: the dialog's own
// message names it and the dialog stays open, so that the user corrects the list; nothing is
// added before.
TEST_F(TypedNames, AddFilesRefusesAListNamingAMissingFile) {
    const std::string docs = Path("docs/");
    stdfs::create_directories(docs);
    for (const char* name : {"first.pdf", "second.pdf"}) Copy(vctest::RunDocs().a, "docs/" + std::string(name));
    vc::Settings(ini_).SetText("OpenFile", docs);
    vc::CMainDlg& dlg = Open();
    FileList& page = dlg.FileListPage();

    struct Case {
        const char* typed;
        const char* named;  // in the message
        bool click;         // "打开" clicked, else Return
    };
    // clang-format off
    const Case cases[] = {
        {"nope.pdf",                                  "nope.pdf", false},
        {R"("nope.pdf")",                             "nope.pdf", false},
        {R"("first.pdf" "nope.pdf" "second.pdf")",    "nope.pdf", false},
        {R"("first.pdf" "nope.pdf" "second.pdf")",    "nope.pdf", true},
        {R"("first.pdf" "nope.pdf" "second.pdf" )",   "nope.pdf", false},
        {R"("nope.pdf" "first.pdf")",                 "nope.pdf", false},
        {R"("first.pdf" "second.pdf" "nope.pdf")",    "nope.pdf", true},
        {R"("second.pdf" "gone.pdf" "nope.pdf")",     "gone.pdf", false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.click ? ", 打开" : ", Return"));
        const size_t before = page.Rows().size();
        QString told;
        OnNextFileDialog(GetDlgItem(&page, FileList::kAddFilesButton), [&](QFileDialog* dialog) {
            auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            ASSERT_TRUE(view);
            QLineEdit* box = FocusNameBox(dialog);
            ASSERT_TRUE(box);
            ASSERT_TRUE(wintest::WaitForEntry(view, "second.pdf").isValid());
            TypeKeys(QString::fromUtf8(c.typed));
            {
                vctest::OnNextModal message([&](QWidget* w) {
                    auto* box = qobject_cast<QMessageBox*>(w);
                    ASSERT_TRUE(box) << w->metaObject()->className();
                    told = box->text();
                    vctest::ClickCentre(box->button(QMessageBox::Ok));
                });
                if (c.click) {
                    vctest::ClickCentre(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open));
                } else {
                    PressKey(Qt::Key_Return);
                }
                EXPECT_TRUE(message.Ran()) << "no message";
            }
            ASSERT_TRUE(dialog->isVisible()) << "the dialog took the list";
            EXPECT_EQ(page.Rows().size(), before);
            // The list corrected: the names typed anew over the whole text, once the dialog has the
            // keys back from the message.
            (void)wintest::NextKeyReceiver();
            ASSERT_TRUE(FocusNameBox(dialog));
            PressKey(Qt::Key_A, Qt::ControlModifier);
            TypeKeys(QStringLiteral(R"("second.pdf" "first.pdf")"));
            PressKey(Qt::Key_Return);
        });
        EXPECT_TRUE(told.contains(QString::fromUtf8(c.named))) << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("文件未找到"))) << told.toStdString();
        std::vector<std::string> added;
        for (size_t i = before; i < page.Rows().size(); ++i) added.push_back(page.Rows()[i].path);
        std::sort(added.begin(), added.end());
        EXPECT_EQ(added, (std::vector<std::string>{docs + "first.pdf", docs + "second.pdf"}));
    }
}

// One name in each folder dialog, typed and taken with Return
// (the add-folder picker has no name box: its name is typed into the folder view, which
// selects that folder, and "选择" takes it).
TEST_F(TypedNames, FolderDialogsTakeTheTypedName) {
    for (const char* folder : {"browse/other", "browse/pick", "target", "in", "out", "logs"})
        stdfs::create_directories(Path(folder));
    Copy(vctest::RunDocs().a, "browse/pick/p.pdf");
    vc::Settings(ini_).SetText("openDir", Path("browse/other"));
    vc::Settings(ini_).SetInt("log", 1);
    vc::CMainDlg& dlg = Open();
    FileList& list = dlg.FileListPage();
    Watch& watch = dlg.WatchFolderPage();
    Options& options = dlg.OptionsPage();
    vctest::ClickCentre(GetDlgItem(&list, FileList::kSaveInTargetRadio));  // the target folder's "..." is enabled
    list.OutputFolderEdit()->setText(QString::fromStdString(Path("")));
    auto text = [](int id, QWidget* page) { return vc::ui::GetDlgItemAs<QLineEdit>(page, id)->text().toStdString(); };

    const auto typeName = [](const std::string& name) {
        return [name](QFileDialog* dialog) {
            ASSERT_TRUE(FocusNameBox(dialog));
            TypeKeys(QString::fromStdString(name));
            PressKey(Qt::Key_Return);
        };
    };
    struct Row {
        int slot;
        QWidget* opener;
        std::function<void(QFileDialog*)> user;
        std::function<void()> check;
    };
    // clang-format off
    const Row rows[] = {
        {1, GetDlgItem(&list, FileList::kAddFolderButton), [](QFileDialog* dialog) {
             auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
             ASSERT_TRUE(view && view->isVisible());
             const QModelIndex other = wintest::WaitForEntry(view, "other");
             ASSERT_TRUE(other.isValid());
             vctest::ClickAt(dialog, view->viewport()->mapTo(dialog, view->visualRect(other).center()));
             TypeKeys("pick");
             ASSERT_EQ(view->currentIndex().data().toString(), "pick");
             vctest::ClickCentre(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open));
         }, [&] {
             ASSERT_EQ(list.Rows().size(), 1u);
             EXPECT_EQ(list.Rows()[0].path, Path("browse/pick/p.pdf"));
         }},
        {1, GetDlgItem(&list, FileList::kBrowseOutputButton), typeName("target"),
         [&] { EXPECT_EQ(text(FileList::kOutputFolderEdit, &list), Path("target/")); }},
        {2, GetDlgItem(&watch, Watch::kBrowseInputButton), typeName(Path("in")),
         [&] { EXPECT_EQ(text(Watch::kInputFolderEdit, &watch), Path("in/")); }},
        {2, GetDlgItem(&watch, Watch::kBrowseOutputButton), typeName(Path("out")),
         [&] { EXPECT_EQ(text(Watch::kOutputFolderEdit, &watch), Path("out/")); }},
        {3, GetDlgItem(&options, Options::kBrowseLogFolderButton), typeName(Path("logs")),
         [&] { EXPECT_EQ(options.LogFolderEdit()->text().toStdString(), Path("logs")); }},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE("button " + row.opener->objectName().toStdString());
        ShowSlot(row.slot);
        OnNextFileDialog(row.opener, row.user);
        row.check();
    }
}

// "总是询问": the name typed into the Save-As question is the page's file.
TEST_F(TypedNames, SaveAsTakesTheTypedName) {
    const std::string a = Copy(vctest::RunDocs().a, "a.pdf");
    Copy(vctest::RunDocs().a, "a0001.jpg");  // taken: the question comes at page 1
    vc::Settings(ini_).SetInt("exists", vc::EXISTS_ASK);
    vc::CMainDlg& dlg = Open();
    FileList& page = dlg.FileListPage();
    page.AddChosenFiles({QString::fromStdString(a)});
    page.ConvertButton()->setEnabled(true);
    OnNextFileDialog(page.ConvertButton(), [&](QFileDialog* dialog) {
        ASSERT_TRUE(FocusNameBox(dialog));
        TypeKeys(QString::fromStdString(Path("typed.jpg")));
        PressKey(Qt::Key_Return);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.IsConverting(); }, 30000));
    EXPECT_TRUE(stdfs::exists(Path("typed.jpg")));
    EXPECT_FALSE(stdfs::exists(Path("a0001(NEW001).jpg")));
}

}  // namespace
