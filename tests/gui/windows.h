// Helpers of the window tests: a main window on a settings file of the test's own, clicks at
// points of the window as the mouse makes them and keys sent where the keyboard sends them.
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QDesktopServices>
#include <QFont>
#include <QProxyStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <map>
#include <memory>
#include <string>

#include "files.h"
#include "gui.h"
#include "mainwnd.h"
#include "pointer.h"
#include "settings.h"

namespace wintest {

// A fresh Settings.ini path in a scratch folder of its own.
inline std::string FreshSettingsPath(const QString& name) {
    return (vctest::HomeFolder(name) + QStringLiteral("/Settings.ini")).toStdString();
}

inline std::unique_ptr<vc::CMainDlg> OpenMainWindow(const std::string& settingsPath) {
    auto dlg = std::make_unique<vc::CMainDlg>(settingsPath);
    dlg->Create();
    dlg->show();
    if (!QTest::qWaitForWindowExposed(dlg.get())) return nullptr;
    return dlg;
}

// Records the addresses that the program asks the desktop to open, instead of opening them.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder() {
        for (const char* scheme : {"file", "http", "https", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
    }
    ~UrlRecorder() override {
        for (const char* scheme : {"file", "http", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> opened;
public slots:
    void Open(const QUrl& url) { opened << url; }
};

inline bool Shown(const QWidget* window, int id) {
    QWidget* w = vc::ui::GetDlgItem(window, id);
    return w && w->isVisible();
}

// The entry of that name in a file dialog's view, once the dialog has read its folder (an
// invalid index after 5 s); the cell of the given column.
inline QModelIndex WaitForEntry(const QAbstractItemView* view, const QString& name, int column = 0) {
    QModelIndex found;
    (void)QTest::qWaitFor([&] {
        const QModelIndex root = view->rootIndex();
        for (int r = 0; r < view->model()->rowCount(root); ++r)
            if (view->model()->index(r, 0, root).data().toString() == name)
                found = view->model()->index(r, column, root);
        return found.isValid();
    });
    return found;
}

// Where the window system's keys go: to an open popup (a drop-down's list, a completer's list
// that passes them on to its box), else to the focused widget of the window that has the
// focus; nullptr when no window has it or only a popup that has closed.
inline QWidget* KeyReceiver() {
    if (QWidget* popup = QApplication::activePopupWidget()) return popup->focusWidget() ? popup->focusWidget() : popup;
    QWindow* window = QGuiApplication::focusWindow();
    if (!window || window->type() == Qt::Popup) return nullptr;
    return qobject_cast<QWidget*>(window->focusObject());
}

// Waits until the keyboard's keys go to that window (a dialog counts as active while its
// owner still has them).
inline bool WaitForKeys(const QWidget* window) {
    return QTest::qWaitFor([window] { return window->windowHandle() == QGuiApplication::focusWindow(); });
}

// The widget the next key goes to. When a popup has closed, a window manager gives the focus
// back to the window under it; the offscreen platform may leave it to no window, and the modal
// window is activated as the window manager would.
inline QWidget* NextKeyReceiver() {
    if (QWidget* to = KeyReceiver()) return to;
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->activateWindow();
        (void)WaitForKeys(modal);
    }
    return KeyReceiver();
}

// Keys typed or pressed one at a time, each going where the keyboard's would.
inline void TypeKeys(const QString& text) {
    for (const QChar c : text) {
        QWidget* to = NextKeyReceiver();
        ASSERT_TRUE(to) << "no widget takes the keys";
        QTest::keyClicks(to, QString(c));
    }
}
inline void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* to = NextKeyReceiver();
    ASSERT_TRUE(to) << "no widget takes the keys";
    QTest::keyClick(to, key, modifiers);
}

// What a view hands the style for a cell when it paints: the text, its font, and the room the
// style has for the text (the cell's text area less the margins the style keeps), in which it
// elides a longer text; an empty text when the cell is not drawn.
struct DrawnCell {
    QString text;
    QFont font;
    int room = 0;
};
inline DrawnCell DrawnCellOf(QAbstractItemView* view, const QModelIndex& index) {
    class Recorder : public QProxyStyle {
    public:
        void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                         const QWidget* widget) const override {
            if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
                item && element == CE_ItemViewItem) {
                const int margin = pixelMetric(PM_FocusFrameHMargin, nullptr, widget) + 1;
                cells[item->index] = {item->text, item->font,
                                      subElementRect(SE_ItemViewItemText, item, widget).width() - 2 * margin};
            }
            QProxyStyle::drawControl(element, option, painter, widget);
        }
        mutable std::map<QPersistentModelIndex, DrawnCell> cells;
    };
    Recorder recorder;
    view->setStyle(&recorder);
    (void)view->grab();
    view->setStyle(nullptr);
    return recorder.cells[index];
}
// The text that a view draws in a cell, as its delegate hands it to the style.
inline QString ShownText(QAbstractItemView* view, const QModelIndex& index) { return DrawnCellOf(view, index).text; }

// A test with the main window on a settings file in its own scratch folder; a watch still
// running is joined before the window goes.
class MainWindowTest : public vctest::ScratchTest {
protected:
    vc::CMainDlg& Open() {
        dlg_ = OpenMainWindow(ini_);
        EXPECT_TRUE(dlg_);
        return *dlg_;
    }
    // A click on the n-th navigation slot (1 to 4).
    void ShowSlot(int n) {
        vctest::ClickAt(dlg_.get(), dlg_->HitRectangle(vc::CMainDlg::HIT_SLOT1 + n - 1).center());
        ASSERT_EQ(dlg_->CurrentPage(), n);
    }
    void TearDown() override {
        if (dlg_) dlg_->WatchFolderPage().JoinRun();
    }
    std::string ini_ = Path("Settings.ini");
    std::unique_ptr<vc::CMainDlg> dlg_;
};

}  // namespace wintest
