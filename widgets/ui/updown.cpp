/*
 * An arrow pair bound to a line edit. Clicks, and with UDS_ARROWKEYS the buddy's Up and Down keys,
 * go through Step, which reads the position with GetPos and writes it back with SetPos; SetPos
 * clamps to the range and emits posChanged. With UDS_SETBUDDYINT the buddy's text is the position,
 * so a number typed there is where the next step starts.
 */
#include "ui/updown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

#include <algorithm>

#include "ui/winstyle.h"

namespace vc::ui {

UpDownCtrl::UpDownCtrl(QWidget* parent, uint32_t style) : QWidget(parent), style_(style) {
    // Never takes focus, so clicking an arrow leaves the caret in the buddy.
    setFocusPolicy(Qt::NoFocus);
}

void UpDownCtrl::SetBuddy(QLineEdit* buddy) {
    // The filter comes off the old buddy first, or that buddy's keys would go on stepping this
    // control.
    if (buddy_) buddy_->removeEventFilter(this);
    buddy_ = buddy;
    if (!buddy_) return;
    if (style_ & UDS_ALIGNRIGHT) {
        QRect b = buddy_->geometry();
        int w = width();
        // For example, with a buddy 60 wide and a control 15 wide, the buddy becomes 45 wide and
        // the control sits at x + 45, as tall as the buddy.
        buddy_->setGeometry(b.x(), b.y(), std::max(0, b.width() - w), b.height());
        setGeometry(b.x() + b.width() - w, b.y(), w, b.height());
    }
    if (style_ & UDS_ARROWKEYS) buddy_->installEventFilter(this);
}

void UpDownCtrl::SetRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
}

void UpDownCtrl::SetPos(int pos) {
    // The bounds may be given in either order, and a reversed range still clamps.
    int lo = std::min(lower_, upper_), hi = std::max(lower_, upper_);
    pos_ = std::clamp(pos, lo, hi);
    if (buddy_ && (style_ & UDS_SETBUDDYINT)) buddy_->setText(QString::number(pos_));
    emit posChanged(pos_);
}

int UpDownCtrl::GetPos() const {
    if (buddy_ && (style_ & UDS_SETBUDDYINT)) {
        bool ok = false;
        // Text that isn't a number falls back to the last set position.
        int v = buddy_->text().trimmed().toInt(&ok);
        if (ok) return std::clamp(v, std::min(lower_, upper_), std::max(lower_, upper_));
    }
    return pos_;
}

void UpDownCtrl::Step(int delta) {
    // The upper arrow moves towards the upper bound, whichever way the range runs.
    int dir = upper_ >= lower_ ? 1 : -1;
    SetPos(GetPos() + delta * dir);
}

void UpDownCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int half = height() / 2;
    const QRect halves[2] = {QRect(0, 0, width(), half), QRect(0, half, width(), height() - half)};
    for (int i = 0; i < 2; ++i) {
        QStyleOptionButton panel;
        panel.initFrom(this);
        panel.rect = halves[i];
        panel.state |= (pressedHalf_ == (i == 0 ? 1 : -1)) ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &panel, &p, this);
        QStyleOption arrow;
        arrow.initFrom(this);
        arrow.rect = halves[i].adjusted(2, 1, -2, -1);
        style()->drawPrimitive(i == 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown, &arrow, &p, this);
    }
}

void UpDownCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isEnabled()) return;
    const int half = height() / 2;  // of an odd height the upper half is the smaller
    // For example, at height 21 half is 10, so y 0 to 9 steps up and y 10 to 20 steps down.
    pressedHalf_ = event->position().y() < half ? 1 : -1;
    Step(pressedHalf_);
    pressedHalf_ = 0;
    update();
}

bool UpDownCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == buddy_ && event->type() == QEvent::KeyPress && isEnabled()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            Step(key->key() == Qt::Key_Up ? 1 : -1);
            // The event is consumed, so the line edit never moves its cursor for these keys.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vc::ui
