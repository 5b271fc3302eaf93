/*
 * Drives and checks mouse input on shown widgets through QTest. Points are worked out in the
 * top-level window's coordinates, and hit-testing uses childAt on that window, the same place a
 * click there lands. Clicks go to the window's QWindow handle. OnNextModal polls every 10 ms for a
 * popup or modal widget that was not already active when it was made, and runs its callback on it
 * once. It must be made before the code that opens the dialog, and the event loop must run for it
 * to fire.
 */
#include "pointer.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace vctest {

QPoint CentreInWindow(const QWidget* control) { return control->mapTo(control->window(), control->rect().center()); }

QWidget* WidgetAt(QWidget* window, QPoint at) {
    QWidget* child = window->childAt(at);
    // childAt gives null when the point falls on the window itself, so the window stands for the
    // hit.
    return child ? child : window;
}

::testing::AssertionResult TakesPointerAtCentre(const QWidget* control) {
    QWidget* window = control->window();
    if (!control->isVisible()) return ::testing::AssertionFailure() << "not shown";
    const QPoint at = CentreInWindow(control);
    QWidget* hit = WidgetAt(window, at);
    // A descendant of the control at its centre counts as a hit, since it lies inside the control.
    if (hit == control || control->isAncestorOf(hit)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the mouse at (" << at.x() << ", " << at.y() << ") reaches "
                                         << hit->metaObject()->className() << " \"" << hit->objectName().toStdString()
                                         << "\"";
}

namespace {

QWindow* Handle(QWidget* window) {
    QWindow* handle = window->windowHandle();
    // EXPECT_TRUE records a failure without ending the test, so callers check for null and return.
    EXPECT_TRUE(handle) << "the window is not shown";
    return handle;
}

}  // namespace

void ClickAt(QWidget* window, QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    QWindow* handle = Handle(window);
    if (!handle) return;
    // The pointer is moved there first, so hover handling sees it before the press and release.
    QTest::mouseMove(handle, at);
    QTest::mouseClick(handle, button, modifiers, at);
}

void DoubleClickAt(QWidget* window, QPoint at) {
    QWindow* handle = Handle(window);
    if (!handle) return;
    QTest::mouseMove(handle, at);
    QTest::mouseDClick(handle, Qt::LeftButton, Qt::NoModifier, at);
}

void ClickCentre(QWidget* control, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    ClickAt(control->window(), CentreInWindow(control), button, modifiers);
}

OnNextModal::OnNextModal(std::function<void(QWidget*)> act, int timeoutMs)
    : act_(std::move(act)), before_(QApplication::activeModalWidget()), left_(timeoutMs / 10) {
    QObject::connect(&poll_, &QTimer::timeout, [this] {
        // A popup is checked first, so a menu opened over a dialog is the one acted on.
        QWidget* shown = QApplication::activePopupWidget();
        if (!shown) shown = QApplication::activeModalWidget();
        if (shown && shown != before_ && shown->isVisible()) {
            // The timer is stopped before the callback, because the callback may block or open
            // more dialogs and must not be entered again.
            poll_.stop();
            ran_ = true;
            act_(shown);
        } else if (--left_ <= 0) {
            poll_.stop();
        }
    });
    poll_.start(10);
}

OnNextModal::~OnNextModal() { poll_.stop(); }

}  // namespace vctest
