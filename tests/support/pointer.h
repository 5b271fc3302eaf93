// The mouse as a user moves it (library vc_testsupport_gui): every event goes to the top-level
// window at a point of it, and Qt hands it to the widget it finds there, as it does with the
// window system's events. A control hidden under another widget is never reached this way,
// while events sent to the control itself would reach it.
#pragma once

#include <gtest/gtest.h>

#include <QPoint>
#include <QTimer>

#include <functional>

class QWidget;

namespace vctest {

// Where a user aims at a control: the centre of its rectangle, in its top-level window.
QPoint CentreInWindow(const QWidget* control);
// The widget that takes the mouse at a point of a shown top-level window; the window itself
// when no child does.
QWidget* WidgetAt(QWidget* window, QPoint at);
// Whether the mouse at the centre of the control reaches the control or a child of it.
::testing::AssertionResult TakesPointerAtCentre(const QWidget* control);

// Press and release (a click) at a point of a top-level window, after moving there.
void ClickAt(QWidget* window, QPoint at, Qt::MouseButton button = Qt::LeftButton,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void DoubleClickAt(QWidget* window, QPoint at);
// A click at the centre of the control, sent to its top-level window.
void ClickCentre(QWidget* control, Qt::MouseButton button = Qt::LeftButton,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Runs `act` once on the next modal dialog or popup that opens while it lives (within
// `timeoutMs`), from the event loop: for clicks whose handler runs a dialog or a menu and
// returns only when it closes. `act` must close it.
class OnNextModal {
public:
    explicit OnNextModal(std::function<void(QWidget*)> act, int timeoutMs = 5000);
    ~OnNextModal();
    bool Ran() const { return ran_; }

private:
    std::function<void(QWidget*)> act_;
    QWidget* before_;
    QTimer poll_;
    int left_;
    bool ran_ = false;
};

}  // namespace vctest
