// The folder picker: its added check box and filter, its name box, OK and Cancel, the layout
// after a resize, setters while open, and the length limits.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>

#include "folderpicker.h"
#include "gui.h"
#include "pointer.h"

using vc::CFolderPicker;

namespace {

// Runs `whileOpen` once the picker's dialog is up, then Browse's result.
bool BrowseWith(CFolderPicker& picker, std::function<void(QFileDialog*)> whileOpen) {
    bool ran = false;
    // The zero-delay timer fires only once Browse's dialog loop is running, so the callback sees
    // the open dialog. After Browse returns, the callback must have run and GetDialog must be null
    // again.
    QTimer::singleShot(0, [&] {
        ran = true;
        QFileDialog* dlg = picker.GetDialog();
        if (!dlg) {
            ADD_FAILURE() << "no dialog while Browse runs";
            return;
        }
        whileOpen(dlg);
    });
    const bool result = picker.Browse();
    EXPECT_TRUE(ran);
    EXPECT_EQ(picker.GetDialog(), nullptr);
    return result;
}

QCheckBox* Box(QFileDialog* dlg) { return dlg->findChild<QCheckBox*>(QStringLiteral("includeSubfolders")); }

// The dialog's own accept button.
void Choose(QFileDialog* dlg) {
    // A failed ASSERT in a void helper only returns from Choose, so the caller carries on with the
    // dialog still open.
    auto* buttons = dlg->findChild<QDialogButtonBox*>();
    ASSERT_TRUE(buttons && buttons->button(QDialogButtonBox::Open));
    buttons->button(QDialogButtonBox::Open)->click();
}

// Records every path passed to OnSelChanged before the base class handles it, so a test can see
// which selections the view reported.
class Recorder : public CFolderPicker {
public:
    using CFolderPicker::CFolderPicker;
    void OnSelChanged(const QString& path) override {
        seen << path;
        CFolderPicker::OnSelChanged(path);
    }
    QStringList seen;
};

class FolderPickerTest : public ::testing::Test {
protected:
    // Each test gets a folder under vctest's home folder, with subfolders sub and other.
    void SetUp() override {
        root = vctest::HomeFolder(QStringLiteral("picker"));
        QDir(root).mkpath(QStringLiteral("sub"));
        QDir(root).mkpath(QStringLiteral("other"));
    }
    QString root;
};

}  // namespace

TEST_F(FolderPickerTest, UntickingAndChoosingGivesTheFolderWithoutSubfolders) {
    // The fifth argument sets the box's first tick. Mode 2 adds no format filter, as the check
    // inside the dialog shows.
    Recorder picker(nullptr, 2, QStringLiteral("请选择文件夹"), root + "/sub", true, 0, 0);
    EXPECT_EQ(picker.GetMode(), 2);
    const bool chosen = BrowseWith(picker, [&](QFileDialog* dlg) {
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("请选择文件夹"));
        QCheckBox* box = Box(dlg);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), QStringLiteral(" 包含子文件夹"));
        EXPECT_TRUE(box->isChecked());
        EXPECT_EQ(dlg->findChild<QComboBox*>(QStringLiteral("formatFilter")), nullptr);
        // The name box holds the initial folder's name, selected for the first key to replace.
        auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        EXPECT_TRUE(name->isVisible());
        EXPECT_EQ(name->text(), QStringLiteral("sub"));
        EXPECT_EQ(name->selectedText(), QStringLiteral("sub"));
        // Unticking before accepting makes the result report no subfolders.
        box->click();
        Choose(dlg);
    });
    EXPECT_TRUE(chosen);
    EXPECT_EQ(picker.GetFolderPath(), root + "/sub");
    EXPECT_FALSE(picker.GetIncludeSubfolders());
}

TEST_F(FolderPickerTest, TickingAndSelectingAnotherFolder) {
    Recorder picker(nullptr, 2, QString(), root + "/sub", false, 0, 0);
    const bool chosen = BrowseWith(picker, [&](QFileDialog* dlg) {
        EXPECT_FALSE(Box(dlg)->isChecked());
        Box(dlg)->click();
        // SetSelection while the dialog is open changes the folder that the accept button returns.
        picker.SetSelection(root + "/other");
        Choose(dlg);
    });
    EXPECT_TRUE(chosen);
    EXPECT_EQ(picker.GetFolderPath(), root + "/other");
    EXPECT_TRUE(picker.GetIncludeSubfolders());
}

TEST_F(FolderPickerTest, CancelReturnsFalseAndKeepsTheLastSelection) {
    Recorder picker(nullptr, 2, QStringLiteral("请选择文件夹"), root + "/sub", false, 0, 0);
    const bool chosen = BrowseWith(picker, [&](QFileDialog* dlg) {
        EXPECT_EQ(picker.GetFolderPath(), root + "/sub");  // the initial selection
        // Setters do nothing while the dialog is open.
        picker.SetTitle(QStringLiteral("changed"));
        picker.SetInitialFolder(root + "/other");
        // The user clicks "other" in the folder view.
        auto* view = dlg->findChild<QAbstractItemView*>(QStringLiteral("listView"));
        ASSERT_TRUE(view);
        QModelIndex other;
        // qWaitFor polls until the folder view's model has listed "other", since the model fills
        // its rows asynchronously.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r) {
                QModelIndex i = view->model()->index(r, 0, view->rootIndex());
                if (i.data().toString() == QLatin1String("other")) other = i;
            }
            return other.isValid();
        }));
        view->setCurrentIndex(other);
        // While the dialog is open, GetFolderPath follows the view's current index, and the last
        // value survives Cancel.
        EXPECT_EQ(picker.GetFolderPath(), root + "/other");
        dlg->reject();
    });
    EXPECT_FALSE(chosen);
    EXPECT_TRUE(picker.seen.contains(root + "/other"));
    EXPECT_EQ(picker.GetFolderPath(), root + "/other");

    // The next Browse shows the title and folder the setters could not change.
    BrowseWith(picker, [&](QFileDialog* dlg) {
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("请选择文件夹"));
        EXPECT_EQ(QDir(dlg->directory()).absolutePath(), root);
        Choose(dlg);
    });
    EXPECT_EQ(picker.GetFolderPath(), root + "/sub");
}

// A folder entered with a double-click is the one "选择" takes, whatever the name box held for
// the first selection.
TEST_F(FolderPickerTest, AFolderEnteredIsTheOneChosen) {
    // Double-clicking sub makes it the dialog's directory. The accept button must then return
    // root/sub, not the name box's first entry, "other".
    CFolderPicker picker(nullptr, 2, QString(), root + "/other", false, 0, 0);
    const bool chosen = BrowseWith(picker, [&](QFileDialog* dlg) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg));
        auto* view = dlg->findChild<QTreeView*>(QStringLiteral("treeView"));
        QModelIndex sub;
        EXPECT_TRUE(view && QTest::qWaitFor([&] {
                        for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r) {
                            QModelIndex i = view->model()->index(r, 0, view->rootIndex());
                            if (i.data().toString() == QLatin1String("sub")) sub = i;
                        }
                        return sub.isValid();
                    }));
        if (sub.isValid()) {
            vctest::DoubleClickAt(dlg, view->viewport()->mapTo(dlg, view->visualRect(sub).center()));
            EXPECT_TRUE(QTest::qWaitFor([&] { return QDir(dlg->directory()).absolutePath() == root + "/sub"; }));
            vctest::ClickCentre(dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open));
        }
        // If an earlier step failed, the dialog is rejected so that Browse returns and the test
        // can end.
        if (dlg->isVisible()) {
            ADD_FAILURE() << "the dialog stayed open";
            dlg->reject();
        }
    });
    EXPECT_TRUE(chosen);
    EXPECT_EQ(picker.GetFolderPath(), root + "/sub");
}

// Each row holds the mode, the first filter index, the index picked in the combo (-2 for none) and
// GetFilterIndex after Cancel. Every mode other than 2 reports mode 1 and adds a filter of 64
// entries. A first index of 70, outside 0..63, reads back as -1, while a pick is kept even though
// the dialog is cancelled.
TEST_F(FolderPickerTest, OtherModesAddTheFormatFilter) {
    struct Case {
        int mode, index, pick, result;
    } cases[] = {{0, 3, -2, 3}, {7, 70, -2, -1}, {1, 0, 5, 5}, {-1, -4, 63, 63}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CFolderPicker picker(nullptr, c.mode, QString(), root, false, c.index, 0);
        EXPECT_EQ(picker.GetMode(), 1);
        BrowseWith(picker, [&](QFileDialog* dlg) {
            auto* filter = dlg->findChild<QComboBox*>(QStringLiteral("formatFilter"));
            ASSERT_TRUE(filter);
            EXPECT_EQ(filter->count(), 64);
            EXPECT_EQ(filter->itemText(0), QStringLiteral("所有支持"));
            EXPECT_EQ(filter->itemText(1), QStringLiteral("BMP"));
            EXPECT_EQ(filter->itemText(63), QStringLiteral("XWD"));
            if (c.pick != -2) filter->setCurrentIndex(c.pick);
            dlg->reject();
        });
        EXPECT_EQ(picker.GetFilterIndex(), c.result);
    }
}

TEST_F(FolderPickerTest, AddedControlsStayAtTheBottomWhenResized) {
    CFolderPicker picker(nullptr, 1, QString(), root, true, 0, 0);
    BrowseWith(picker, [&](QFileDialog* dlg) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg));
        QCheckBox* box = Box(dlg);
        auto* filter = dlg->findChild<QComboBox*>(QStringLiteral("formatFilter"));
        auto* buttons = dlg->findChild<QDialogButtonBox*>();
        // These are the distances, in dialog coordinates, from a widget's bottom edge to the
        // dialog's bottom and from its right edge to the dialog's right.
        auto gapBelow = [&](QWidget* w) { return dlg->height() - w->mapTo(dlg, QPoint(0, w->height())).y(); };
        auto gapRight = [&](QWidget* w) { return dlg->width() - w->mapTo(dlg, QPoint(w->width(), 0)).x(); };
        dlg->layout()->activate();
        const int boxGap = gapBelow(box), filterGap = gapRight(filter);
        EXPECT_LT(boxGap, 40);
        EXPECT_GT(box->mapTo(dlg, QPoint(0, 0)).y(), buttons->mapTo(dlg, QPoint(0, buttons->height())).y() - 1);
        // Growing the dialog by 160 by 120 must keep both gaps, so the added controls stay
        // anchored bottom and right while the box stays near the left edge.
        dlg->resize(dlg->width() + 160, dlg->height() + 120);
        dlg->layout()->activate();
        EXPECT_EQ(gapBelow(box), boxGap);
        EXPECT_EQ(gapRight(filter), filterGap);
        EXPECT_LT(box->mapTo(dlg, QPoint(0, 0)).x(), 40);
        dlg->reject();
    });
}

TEST_F(FolderPickerTest, LongTextsAreCutAndOverlongPathsRefused) {
    // 1023 characters of title survive, counted in characters, never half a pair.
    QString title;
    // U+1F4C1 is one character but two UTF-16 units, so a cut counted in units could split a pair.
    // Counting with toUcs4 checks that 1023 whole characters remain.
    for (int i = 0; i < 1100; ++i) title += QString::fromUcs4(U"\U0001F4C1", 1);
    CFolderPicker picker(nullptr, 2, title, QString(), false, 0, 0);
    BrowseWith(picker, [&](QFileDialog* dlg) {
        EXPECT_EQ(dlg->windowTitle().toUcs4().size(), 1023);
        EXPECT_TRUE(dlg->windowTitle().endsWith(QString::fromUcs4(U"\U0001F4C1", 1)));
        EXPECT_EQ(QDir(dlg->directory()).absolutePath(), QDir::homePath());  // no initial folder
        dlg->reject();
    });

    // A folder whose path is longer than 1023 characters cannot be returned.
    QString deep = root;
    while (deep.size() <= 1100) deep += QLatin1Char('/') + QString(200, QLatin1Char('d'));
    // Each step adds 201 characters until the path passes 1100, beyond the limit of 1023.
    ASSERT_TRUE(QDir().mkpath(deep));
    CFolderPicker longPicker(nullptr, 2, QString(), QString(), false, 0, 0);
    const bool chosen = BrowseWith(longPicker, [&](QFileDialog* dlg) {
        longPicker.SetSelection(deep);
        Choose(dlg);
    });
    // Accepting the overlong folder makes Browse return false, and the path is not stored.
    EXPECT_FALSE(chosen);
    EXPECT_NE(longPicker.GetFolderPath(), deep);
}
