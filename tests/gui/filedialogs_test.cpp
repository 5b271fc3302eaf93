// Names typed into the file and folder dialogs, key by key as the keyboard sends them, are the
// names the program takes: several names in "添加", quoted or not, whatever their number, order
// and the spaces after them, before and after the dialog moved to a typed folder, and none of
// them when one is missing; one name in each folder dialog and in the Save-As question. Every
// folder dialog takes the folder selected in its view, else the folder it shows, however the
// user got there with the mouse or the keyboard; "添加" takes the files selected in its view, or
// enters a folder selected among them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <filesystem>
#include <fstream>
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

// How the user takes what the dialog holds: Return, a click on its accept button ("打开",
// "选择"), or a click on the blank part of its view under the entries, then on that button.
enum class Taken { Return, Button, BlankThenButton };

std::string TakenBy(Taken how) {
    return how == Taken::Return ? ", Return" : how == Taken::Button ? ", the button" : ", blank, the button";
}

void Take(QFileDialog* dialog, Taken how) {
    if (how == Taken::Return) {
        PressKey(Qt::Key_Return);
        return;
    }
    if (how == Taken::BlankThenButton) {
        // The completer's list, shown and closed as the names were typed, has given the keys back
        // to the dialog, as a window manager does: the click then gives its view the keyboard.
        QCoreApplication::processEvents();
        (void)wintest::NextKeyReceiver();
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_TRUE(view && view->isVisible());
        const QPoint blank(view->viewport()->width() / 2, view->viewport()->height() - 4);
        ASSERT_FALSE(view->indexAt(blank).isValid()) << "an entry under the blank point";
        vctest::ClickAt(dialog, view->viewport()->mapTo(dialog, blank));
    }
    vctest::ClickCentre(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open));
}

// Takes the text the name box holds, which the dialog refuses: its message says `words` and
// names `named`, and the dialog stays open with the text in its box.
void ExpectRefused(QFileDialog* dialog, const QString& named, const QString& words, Taken how) {
    auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(box);
    const QString typed = box->text();
    QString told;
    {
        vctest::OnNextModal message([&](QWidget* w) {
            auto* shown = qobject_cast<QMessageBox*>(w);
            ASSERT_TRUE(shown) << w->metaObject()->className();
            told = shown->text();
            vctest::ClickCentre(shown->button(QMessageBox::Ok));
        });
        Take(dialog, how);
        EXPECT_TRUE(message.Ran()) << "no message";
    }
    EXPECT_TRUE(told.contains(named)) << told.toStdString();
    EXPECT_TRUE(told.contains(words)) << told.toStdString();
    ASSERT_TRUE(dialog->isVisible()) << "the dialog took the text";
    EXPECT_TRUE(box->text().contains(named)) << box->text().toStdString();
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
        Taken how = Taken::Return;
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
        {R"("first.pdf" second.pdf)",                   {"first.pdf", "second.pdf"}},
        {R"(first.pdf "second.pdf")",                   {"first.pdf", "second.pdf"}},
        {R"("first.pdf" second.pdf "third.pdf")",       {"first.pdf", "second.pdf", "third.pdf"}},
        {R"("first.pdf" second.pdf)",                   {"first.pdf", "second.pdf"}, Taken::Button},
        {R"("first.pdf" second.pdf)",                   {"first.pdf", "second.pdf"}, Taken::BlankThenButton},
        {R"(first.pdf "second.pdf")",                   {"first.pdf", "second.pdf"}, Taken::BlankThenButton},
    };
    // clang-format on
    for (const bool typeFolder : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(typeFolder ? "after typing the folder: " : "in the folder: ") + c.typed +
                         TakenBy(c.how));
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
                Take(dialog, c.how);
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

// A typed list that names a missing file, quoted or not, is refused as that name alone is: the
// dialog's own message names it and the dialog stays open, so that the user corrects the list;
// nothing is added before. So is a list with a quote left without its pair, named whole. However
// the list is taken, it is read one way: a click on the blank part of the view before "打开"
// changes nothing.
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
        Taken how;
    };
    const Taken open = Taken::Button, blank = Taken::BlankThenButton, ret = Taken::Return;
    // clang-format off
    const Case cases[] = {
        {"nope.pdf",                                  "nope.pdf",                   ret},
        {R"("nope.pdf")",                             "nope.pdf",                   ret},
        {R"("first.pdf" "nope.pdf" "second.pdf")",    "nope.pdf",                   ret},
        {R"("first.pdf" "nope.pdf" "second.pdf")",    "nope.pdf",                   open},
        {R"("first.pdf" "nope.pdf" "second.pdf" )",   "nope.pdf",                   ret},
        {R"("nope.pdf" "first.pdf")",                 "nope.pdf",                   ret},
        {R"("first.pdf" "second.pdf" "nope.pdf")",    "nope.pdf",                   open},
        {R"("second.pdf" "gone.pdf" "nope.pdf")",     "gone.pdf",                   ret},
        {R"("first.pdf" nope.pdf)",                   "nope.pdf",                   ret},
        {R"("first.pdf" nope.pdf)",                   "nope.pdf",                   open},
        {R"("first.pdf" nope.pdf)",                   "nope.pdf",                   blank},
        {R"(nope.pdf "second.pdf")",                  "nope.pdf",                   ret},
        {R"(nope.pdf "second.pdf")",                  "nope.pdf",                   blank},
        {R"(first.pdf")",                             R"(first.pdf")",              ret},
        {R"("first.pdf" second.pdf")",                R"("first.pdf" second.pdf")", ret},
        {R"("first.pdf" second.pdf")",                R"("first.pdf" second.pdf")", blank},
        {R"("first.pdf)",                             R"("first.pdf)",              ret},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed + TakenBy(c.how));
        const size_t before = page.Rows().size();
        OnNextFileDialog(GetDlgItem(&page, FileList::kAddFilesButton), [&](QFileDialog* dialog) {
            auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            ASSERT_TRUE(view);
            ASSERT_TRUE(FocusNameBox(dialog));
            ASSERT_TRUE(wintest::WaitForEntry(view, "second.pdf").isValid());
            TypeKeys(QString::fromUtf8(c.typed));
            ExpectRefused(dialog, QString::fromUtf8(c.named), QStringLiteral("文件未找到"), c.how);
            if (::testing::Test::HasFatalFailure()) return;
            EXPECT_EQ(page.Rows().size(), before);
            // The list corrected: the names typed anew over the whole text, once the dialog has the
            // keys back from the message.
            (void)wintest::NextKeyReceiver();
            ASSERT_TRUE(FocusNameBox(dialog));
            PressKey(Qt::Key_A, Qt::ControlModifier);
            TypeKeys(QStringLiteral(R"("second.pdf" "first.pdf")"));
            PressKey(Qt::Key_Return);
        });
        std::vector<std::string> added;
        for (size_t i = before; i < page.Rows().size(); ++i) added.push_back(page.Rows()[i].path);
        std::sort(added.begin(), added.end());
        EXPECT_EQ(added, (std::vector<std::string>{docs + "first.pdf", docs + "second.pdf"}));
    }
}

// One name in each folder dialog, typed and taken with Return (in the add-folder dialog typed
// into its folder view instead, which selects that folder for "选择").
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
             ASSERT_TRUE(wintest::WaitForKeys(dialog));  // the click then gives the view the keys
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

// A file or folder dialog's parts, as a user reaches them.
QTreeView* FolderView(QFileDialog* dialog) {
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    EXPECT_TRUE(view && view->isVisible());
    return view;
}
void ClickTool(QFileDialog* dialog, const char* name) {
    auto* button = dialog->findChild<QToolButton*>(QLatin1String(name));
    ASSERT_TRUE(button && button->isVisible() && button->isEnabled()) << name;
    vctest::ClickCentre(button);
}
// Whether the view lists its folder's entries sorted, folders first and then by name, as it does
// once it has read them all (it lists them as they come, then sorts them).
bool ListedInOrder(const QTreeView* view) {
    const auto* files = qobject_cast<const QFileSystemModel*>(view->model());
    const QModelIndex root = view->rootIndex();
    const auto after = [&](const QModelIndex& before, const QModelIndex& entry) {
        if (files && files->isDir(before) != files->isDir(entry)) return files->isDir(entry);
        return QString::compare(before.data().toString(), entry.data().toString(), Qt::CaseInsensitive) > 0;
    };
    for (int r = 1; r < view->model()->rowCount(root); ++r)
        if (after(view->model()->index(r - 1, 0, root), view->model()->index(r, 0, root))) return false;
    return true;
}

// A click (with the keys held) or a double-click on an entry of the view where it is drawn, once
// the view has sorted the folder's entries (and the entry's place is the same after the events
// pending have run).
void ClickEntry(QFileDialog* dialog, const char* name, bool twice = false,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTreeView* view = FolderView(dialog);
    ASSERT_TRUE(view);
    QModelIndex entry;
    QRect last;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        entry = wintest::WaitForEntry(view, QString::fromUtf8(name));
        const QRect shown = entry.isValid() && ListedInOrder(view) ? view->visualRect(entry) : QRect();
        const bool settled = shown.isValid() && shown == last;
        last = shown;
        return settled;
    })) << name;
    const QPoint at = view->viewport()->mapTo(dialog, last.center());
    if (twice) {
        // A folder is entered; a file is taken, and the dialog closes.
        const QFileInfo entered(entry.data(QFileSystemModel::FilePathRole).toString());
        vctest::DoubleClickAt(dialog, at);
        if (entered.isDir()) {
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return dialog->directory().absolutePath() == entered.absoluteFilePath(); }));
        }
    } else {
        vctest::ClickAt(dialog, at, Qt::LeftButton, modifiers);
    }
}

using User = std::function<void(QFileDialog*)>;
// A user's steps in a dialog, once it takes keys and, where given, lists `listed`; they end at a
// fatal failure or once the dialog has closed.
User Steps(std::vector<User> steps, const char* listed = nullptr) {
    return [steps = std::move(steps), listed](QFileDialog* dialog) {
        ASSERT_TRUE(wintest::WaitForKeys(dialog));
        if (listed) {
            ASSERT_TRUE(wintest::WaitForEntry(FolderView(dialog), listed).isValid());
        }
        for (const User& step : steps) {
            step(dialog);
            if (::testing::Test::HasFatalFailure() || !dialog->isVisible()) return;
        }
    };
}

// "添加" takes the files selected in its view, whatever their names, or enters a folder selected
// among them, however the dialog is taken; names typed after the last selection are taken instead.
// A name the dialog wrote for a selection goes with it, and when another folder is shown, so that
// the dialog never takes a file that is not selected; what was typed stays.
TEST_F(TypedNames, AddFilesTakesTheFilesSelected) {
    const std::string say = R"(say "hi".pdf)", its = R"(it"s.pdf)";
    for (const std::string& pdf : {std::string("a.pdf"), std::string("b.pdf"), say, its, std::string("sub/a.pdf")}) {
        stdfs::create_directories(stdfs::path(Path("docs/" + pdf)).parent_path());
        Copy(vctest::RunDocs().a, "docs/" + pdf);
    }
    vc::CMainDlg& dlg = Open();
    FileList& list = dlg.FileListPage();

    const auto then = [](std::vector<User> steps) { return Steps(std::move(steps), "a.pdf"); };
    const auto click = [](std::string name, Qt::KeyboardModifiers keys = Qt::NoModifier) {
        return [name, keys](QFileDialog* d) { ClickEntry(d, name.c_str(), false, keys); };
    };
    const auto ctrlClick = [click](std::string name) { return click(name, Qt::ControlModifier); };
    const auto twice = [](std::string name) { return [name](QFileDialog* d) { ClickEntry(d, name.c_str(), true); }; };
    const User up = [](QFileDialog* d) { ClickTool(d, "toParentButton"); };
    const User backspace = [](QFileDialog*) { PressKey(Qt::Key_Backspace); };
    // The dialog taken by "打开", by Return where the keys go (the list after a click in it), or
    // by "打开" after a click on the list's blank part; a message in its place is a failure, and
    // closed.
    const auto taken = [](Taken how) {
        return [how](QFileDialog* d) {
            vctest::OnNextModal message([](QWidget* w) {
                const auto* box = qobject_cast<QMessageBox*>(w);
                ADD_FAILURE() << "a message: " << (box ? box->text().toStdString() : w->metaObject()->className());
                w->close();
            });
            Take(d, how);
        };
    };
    const User open = taken(Taken::Button), ret = taken(Taken::Return), blank = taken(Taken::BlankThenButton);
    // Names typed into the name box over whatever it holds.
    const auto type = [](std::string text) {
        return [text](QFileDialog* d) {
            ASSERT_TRUE(FocusNameBox(d));
            PressKey(Qt::Key_A, Qt::ControlModifier);
            TypeKeys(QString::fromStdString(text));
        };
    };
    const User cancel = [](QFileDialog* d) {
        vctest::ClickCentre(d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel));
    };
    const auto refused = [cancel](std::string named) {
        return [named, cancel](QFileDialog* d) {
            ExpectRefused(d, QString::fromStdString(named), QStringLiteral("文件未找到"), Taken::Button);
            if (!::testing::Test::HasFatalFailure()) cancel(d);
        };
    };
    // The dialog shows that folder with nothing in its name box; it is cancelled.
    const auto shows = [cancel](std::string folder) {
        return [folder, cancel](QFileDialog* d) {
            EXPECT_EQ(d->directory().absolutePath().toStdString(), folder);
            EXPECT_EQ(d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(), QString());
            cancel(d);
        };
    };
    const std::string docs = Path("docs"), sub = Path("docs/sub");

    struct Row {
        std::string what;
        const char* start;  // the folder the dialog opens on
        User user;
        std::vector<std::string> added;  // of docs/
    };
    // clang-format off
    const Row rows[] = {
        {"a.pdf clicked, 打开",                    "docs/",     then({click("a.pdf"), open}),                                  {"a.pdf"}},
        {"a.pdf clicked, Return",                  "docs/",     then({click("a.pdf"), ret}),                                   {"a.pdf"}},
        {"a.pdf double-clicked",                   "docs/",     then({twice("a.pdf")}),                                        {"a.pdf"}},
        {"a.pdf, then sub clicked, 打开",           "docs/",     then({click("a.pdf"), click("sub"), open, open, shows(sub)}),  {}},
        {"a.pdf, then sub ctrl-clicked, 打开",      "docs/",     then({click("a.pdf"), ctrlClick("sub"), open, open, shows(sub)}), {}},
        {"a.pdf, then sub ctrl-clicked, Return",    "docs/",     then({click("a.pdf"), ctrlClick("sub"), ret, open, shows(sub)}), {}},
        {"a.pdf, then sub double-clicked",          "docs/",     then({click("a.pdf"), twice("sub"), open, shows(sub)}),        {}},
        {"a.pdf, then " + say + " ctrl-clicked, 打开", "docs/",  then({click("a.pdf"), ctrlClick(say), open}),                  {"a.pdf", say}},
        {"a.pdf, then " + say + " ctrl-clicked, Return", "docs/", then({click("a.pdf"), ctrlClick(say), ret}),                  {"a.pdf", say}},
        {"a.pdf, then " + its + " ctrl-clicked, 打开", "docs/",  then({click("a.pdf"), ctrlClick(its), open}),                  {"a.pdf", its}},
        {say + " clicked, 打开",                    "docs/",     then({click(say), open}),                                      {say}},
        {"sub's a.pdf clicked, up, 打开",           "docs/sub/", then({click("a.pdf"), up, open, shows(docs)}),                 {}},
        {"sub's a.pdf clicked, Backspace, 打开",    "docs/sub/", then({click("a.pdf"), backspace, open, shows(docs)}),          {}},
        {"a.pdf clicked, blank, 打开",              "docs/",     then({click("a.pdf"), blank, shows(docs)}),                    {}},
        {"Return on the empty box",                "docs/",     then({ret, shows(docs)}),                                      {}},
        {"a name typed, then b.pdf clicked, 打开",   "docs/",     then({type("nope.pdf"), click("b.pdf"), open}),                {"b.pdf"}},
        {"a.pdf clicked, a list typed, Return",    "docs/",     then({click("a.pdf"), type(R"("b.pdf" "a.pdf")"), ret}),       {"a.pdf", "b.pdf"}},
        {"a.pdf clicked, a list typed, 打开",       "docs/",     then({click("a.pdf"), type(R"("b.pdf" nope.pdf)"), refused("nope.pdf")}), {}},
        {"b.pdf typed in sub, up, Return",         "docs/sub/", then({type("b.pdf"), up, ret}),                                {"b.pdf"}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        vc::Settings(ini_).SetText("OpenFile", Path(row.start));
        const size_t before = list.Rows().size();
        OnNextFileDialog(GetDlgItem(&list, FileList::kAddFilesButton), row.user);
        std::vector<std::string> added, expected;
        for (size_t i = before; i < list.Rows().size(); ++i) added.push_back(list.Rows()[i].path);
        for (const std::string& name : row.added) expected.push_back(Path("docs/" + name));
        std::sort(added.begin(), added.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(added, expected);
    }
}

// "选择" takes the folder selected in the add-folder dialog's view, else the folder it shows,
// however the user got there; a folder name or path typed as the dialog opens, then Return,
// chooses that folder. The dialog opens on the folder above the last one chosen, that one
// selected.
TEST_F(TypedNames, AddFolderTakesTheFolderSelectedOrShown) {
    for (const char* pdf : {"tree/top.pdf", "tree/x/x.pdf", "tree/B/b.pdf", "tree/B/x/bx.pdf", "tree/B/y/by.pdf",
                            "lone/lone.pdf", "lone/C/c.pdf", "lone/C/x/cx.pdf"}) {
        stdfs::create_directories(stdfs::path(Path(pdf)).parent_path());
        Copy(vctest::RunDocs().a, pdf);
    }
    vc::Settings(ini_).SetInt("subdir", 0);
    vc::CMainDlg& dlg = Open();
    FileList& list = dlg.FileListPage();

    const auto choose = [](QFileDialog* dialog) {
        vctest::ClickCentre(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open));
    };
    const auto then = [](std::vector<User> steps) { return Steps(std::move(steps), "x"); };
    const User up = [](QFileDialog* d) { ClickTool(d, "toParentButton"); };
    // What the name box shows after the folder shown changed.
    const User noName = [](QFileDialog* d) {
        EXPECT_EQ(d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(), QString());
    };
    const User back = [](QFileDialog* d) { ClickTool(d, "backButton"); };
    const User forward = [](QFileDialog* d) { ClickTool(d, "forwardButton"); };
    const User clickY = [](QFileDialog* d) { ClickEntry(d, "y"); };
    const User enterY = [](QFileDialog* d) { ClickEntry(d, "y", true); };
    // The look-in box's list: the folder shown, then the folders above it.
    const User lookInParent = [](QFileDialog* d) {
        auto* lookIn = d->findChild<QComboBox*>(QStringLiteral("lookInCombo"));
        ASSERT_TRUE(lookIn);
        vctest::ClickCentre(lookIn);
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
        PressKey(Qt::Key_Down);
        PressKey(Qt::Key_Return);
    };
    const auto type = [](std::string text) {
        return [text](QFileDialog* d) {
            ASSERT_TRUE(wintest::WaitForKeys(d));
            TypeKeys(QString::fromStdString(text));
            PressKey(Qt::Key_Return);
        };
    };
    const User pressReturn = [](QFileDialog* d) {
        ASSERT_TRUE(wintest::WaitForKeys(d));
        PressKey(Qt::Key_Return);
    };
    // The text typed is refused, then the dialog cancelled.
    const auto refused = [](std::string text) {
        return [text](QFileDialog* d) {
            ASSERT_TRUE(wintest::WaitForKeys(d));
            TypeKeys(QString::fromStdString(text));
            ExpectRefused(d, QString::fromStdString(text), QStringLiteral("目录未找到"), Taken::Return);
            if (::testing::Test::HasFatalFailure()) return;
            vctest::ClickCentre(d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel));
        };
    };

    struct Row {
        const char* what;
        const char* last;  // the folder chosen last time
        User user;
        const char* added;  // nullptr: nothing
    };
    // clang-format off
    const Row rows[] = {
        {"as it opens",                  "tree/B/x", then({choose}),                       "tree/B/x/bx.pdf"},
        {"up",                           "tree/B/x", then({up, noName, choose}),           "tree/top.pdf"},
        {"up, no x above",               "lone/C/x", then({up, choose}),                   "lone/lone.pdf"},
        {"y clicked, up",                "tree/B/x", then({clickY, up, noName, choose}),   "tree/top.pdf"},
        {"up, back",                     "tree/B/x", then({up, back, choose}),             "tree/B/x/bx.pdf"},
        {"up, back, forward",            "tree/B/x", then({up, back, forward, choose}),    "tree/top.pdf"},
        {"the look-in box",              "tree/B/x", then({lookInParent, noName, choose}), "tree/top.pdf"},
        {"y clicked",                    "tree/B/x", then({clickY, choose}),               "tree/B/y/by.pdf"},
        {"y entered",                    "tree/B/x", then({enterY, choose}),               "tree/B/y/by.pdf"},
        {"y entered, up",                "tree/B/x", then({enterY, up, noName, choose}),   "tree/B/b.pdf"},
        {"Return",                       "tree/B/x", pressReturn,                          "tree/B/x/bx.pdf"},
        {"a name typed",                 "tree/B/x", type("y"),                            "tree/B/y/by.pdf"},
        {"a path typed",                 "tree/B/x", type(Path("lone/C")),                 "lone/C/c.pdf"},
        {"a path typed, no x above",     "lone/C/x", type(Path("tree")),                   "tree/top.pdf"},
        {"two names typed",              "tree/B/x", refused(R"("x" "y")"),                nullptr},
        {"a file's path typed",          "tree/B/x", refused(Path("tree/B/b.pdf")),        nullptr},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        vc::Settings(ini_).SetText("openDir", Path(row.last));
        const size_t before = list.Rows().size();
        OnNextFileDialog(GetDlgItem(&list, FileList::kAddFolderButton), row.user);
        std::vector<std::string> added;
        for (size_t i = before; i < list.Rows().size(); ++i) added.push_back(list.Rows()[i].path);
        EXPECT_EQ(added, row.added ? std::vector<std::string>{Path(row.added)} : std::vector<std::string>{});
    }
}

// A place of the dialog's side bar clicked where it is drawn, once the bar draws it as one to
// click (it greys a place until the dialog has read its folder) and has laid it out: the dialog
// shows that folder. The bar may be narrower than its places: the click is on the part shown.
void ClickPlace(QFileDialog* dialog, const QString& folder) {
    auto* places = dialog->findChild<QListView*>(QStringLiteral("sidebar"));
    ASSERT_TRUE(places && places->isVisible());
    QRect last;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QModelIndex place;
        for (int r = 0; r < places->model()->rowCount(); ++r) {
            const QModelIndex index = places->model()->index(r, 0);
            if (index.data(Qt::ToolTipRole).toString() == folder && (index.flags() & Qt::ItemIsEnabled)) place = index;
        }
        const QRect shown = place.isValid() ? places->visualRect(place) & places->viewport()->rect() : QRect();
        const bool settled = !shown.isEmpty() && shown == last;
        last = shown;
        return settled;
    })) << folder.toStdString();
    vctest::ClickAt(dialog, places->viewport()->mapTo(dialog, last.center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->directory().absolutePath() == folder; }));
}

// The folder dialogs of the pages take the folder selected in the view, else the folder shown,
// or a name typed then: a folder clicked and then left by the up arrow is not the one chosen,
// neither where the folder shown holds a folder of that name nor where it holds none. A text
// typed that names two folders, or a file, is refused with the dialog's message, however it is
// taken, and the dialog stays open.
TEST_F(TypedNames, FolderDialogsTakeTheFolderSelectedOrShown) {
    // The output folder's dialog opens on tree/B and the log folder's on the home folder, which
    // hold an x as the folders above them do; the watched page's dialogs are led from the home
    // folder into W/C, whose folder above holds no x. tree/B also holds a folder y and a file
    // f.pdf, the home folder a file notes.txt, for texts the dialogs refuse.
    const QString home = QDir::homePath();
    const std::string h = home.toStdString() + "/";
    for (const std::string& folder :
         {Path("tree/x"), Path("tree/B/x"), Path("tree/B/y"), h + "x", h + "B/x", h + "W/C/x"})
        stdfs::create_directories(folder);
    Copy(vctest::RunDocs().a, "tree/B/f.pdf");
    std::ofstream(h + "notes.txt") << "notes\n";
    vc::Settings(ini_).SetInt("log", 1);
    vc::CMainDlg& dlg = Open();
    FileList& list = dlg.FileListPage();
    Watch& watch = dlg.WatchFolderPage();
    Options& options = dlg.OptionsPage();
    vctest::ClickCentre(GetDlgItem(&list, FileList::kSaveInTargetRadio));  // the target folder's "..." is enabled
    auto text = [](int id, QWidget* page) { return vc::ui::GetDlgItemAs<QLineEdit>(page, id)->text().toStdString(); };

    const auto then = [](std::vector<User> steps) { return Steps(std::move(steps)); };
    const User clickX = [](QFileDialog* d) { ClickEntry(d, "x"); };
    const auto enter = [](const char* name) { return [name](QFileDialog* d) { ClickEntry(d, name, true); }; };
    const User up = [](QFileDialog* d) { ClickTool(d, "toParentButton"); };
    const User noName = [](QFileDialog* d) {
        EXPECT_EQ(d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(), QString());
    };
    const auto type = [](const char* name) {
        return [name](QFileDialog* d) {
            ASSERT_TRUE(FocusNameBox(d));
            TypeKeys(QString::fromUtf8(name));
            // A message in its place (no such folder) is a failure, and closed.
            vctest::OnNextModal message([](QWidget* w) {
                const auto* box = qobject_cast<QMessageBox*>(w);
                ADD_FAILURE() << "a message: " << (box ? box->text().toStdString() : w->metaObject()->className());
                w->close();
            });
            PressKey(Qt::Key_Return);
        };
    };
    const User atHome = [home](QFileDialog* d) { ClickPlace(d, home); };
    const User choose = [](QFileDialog* d) {
        vctest::ClickCentre(d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open));
    };
    // The text typed and taken is refused, then the dialog cancelled: the folder stays as it was.
    const auto refused = [](std::string text, Taken how = Taken::Return) {
        return [text, how](QFileDialog* d) {
            ASSERT_TRUE(FocusNameBox(d));
            TypeKeys(QString::fromStdString(text));
            ExpectRefused(d, QString::fromStdString(text), QStringLiteral("目录未找到"), how);
            if (::testing::Test::HasFatalFailure()) return;
            vctest::ClickCentre(d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel));
        };
    };

    struct Row {
        const char* what;
        int slot;
        QWidget* opener;
        User user;
        std::function<std::string()> chosen;
        std::string expected;
    };
    const auto output = [&] { return text(FileList::kOutputFolderEdit, &list); };
    const auto input = [&] { return text(Watch::kInputFolderEdit, &watch); };
    const auto watched = [&] { return text(Watch::kOutputFolderEdit, &watch); };
    const auto logs = [&] { return options.LogFolderEdit()->text().toStdString(); };
    QWidget* listOutput = GetDlgItem(&list, FileList::kBrowseOutputButton);
    QWidget* watchInput = GetDlgItem(&watch, Watch::kBrowseInputButton);
    QWidget* watchOutput = GetDlgItem(&watch, Watch::kBrowseOutputButton);
    QWidget* logFolder = GetDlgItem(&options, Options::kBrowseLogFolderButton);
    // clang-format off
    const Row rows[] = {
        {"output, x clicked",             1, listOutput,  then({clickX, choose}),                                      output,  Path("tree/B/x/")},
        {"output, x clicked, up",         1, listOutput,  then({clickX, up, noName, choose}),                          output,  Path("tree/")},
        {"output, x clicked, up, B typed", 1, listOutput, then({clickX, up, type("B")}),                               output,  Path("tree/B/")},
        {"input, x clicked, up",          2, watchInput,  then({atHome, enter("W"), enter("C"), clickX, up, choose}), input,   h + "W/"},
        {"watched output, x clicked, up", 2, watchOutput, then({atHome, enter("W"), enter("C"), clickX, up, choose}), watched, h + "W/"},
        {"log, x clicked, up",            3, logFolder,   then({enter("B"), clickX, up, noName, choose}),              logs,    home.toStdString()},
        {"output, two typed",             1, listOutput,  then({refused(R"("x" "y")")}),                               output,  Path("tree/B/")},
        {"output, two typed, 选择",       1, listOutput,  then({refused(R"("y" "x")", Taken::Button)}),                output,  Path("tree/B/")},
        {"output, two typed, blank, 选择", 1, listOutput, then({refused(R"("y" "x")", Taken::BlankThenButton)}),       output,  Path("tree/B/")},
        {"output, a stray quote typed",   1, listOutput,  then({refused(R"(x")")}),                                    output,  Path("tree/B/")},
        {"output, a quote before x typed", 1, listOutput, then({refused(R"("x)")}),                                    output,  Path("tree/B/")},
        {"output, a file's name typed",   1, listOutput,  then({refused("f.pdf")}),                                    output,  Path("tree/B/")},
        {"log, two typed",                3, logFolder,   then({refused(R"("x" "B")")}),                               logs,    home.toStdString()},
        {"log, a file's path typed",      3, logFolder,   then({refused(h + "notes.txt")}),                            logs,    home.toStdString()},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        list.OutputFolderEdit()->setText(QString::fromStdString(Path("tree/B/")));
        ShowSlot(row.slot);
        OnNextFileDialog(row.opener, row.user);
        EXPECT_EQ(row.chosen(), row.expected);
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
