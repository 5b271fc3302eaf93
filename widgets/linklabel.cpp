/*
 * Implements a label that paints its own text in a colour chosen by hover and visited state and
 * opens its address on a left click. Hover starts in mouseMoveEvent and ends in timerEvent, which
 * checks every 100 ms until the mouse is no longer over the label. The underline font is swapped
 * in and out with hover as underlineMode_ allows. A click goes through OpenLink: a result above 32
 * marks the link visited, otherwise the label beeps and calls OnOpenFailed.
 */
#include "linklabel.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QTimerEvent>
#include <QUrl>

#include <cmath>

#include "ui/winstyle.h"

namespace vc {

// The desktop handler is tried first, and xdg-open is tried when the URL does not parse or the
// handler fails. The last two parameters are not read.
int OpenLink(const QString& address, int, bool) {
    // 36 is above 32, so OnClicked marks a label with an empty address as visited.
    if (address.isEmpty()) return 36;
    const QUrl url(address, QUrl::TolerantMode);
    if (url.isValid() && QDesktopServices::openUrl(url)) return 33;
    // xdg-open would read a leading '-' as an option.
    if (!address.startsWith(QLatin1Char('-')) && QProcess::startDetached(QStringLiteral("xdg-open"), {address})) {
        return 33;
    }
    return 2;
}

CLinkLabel::CLinkLabel(QWidget* parent) : QLabel(parent) {
    setMouseTracking(true);
    normalFont_ = font();
    underlinedFont_ = normalFont_;
    underlinedFont_.setUnderline(true);
}

CLinkLabel::~CLinkLabel() = default;

void CLinkLabel::PreSubclassWindow() {
    ui::SetWindowStyle(this, ui::WindowStyle(this) | ui::SS_NOTIFY);
    if (address_.isEmpty()) address_ = text();
    if (text().isEmpty()) SetLinkText(address_);
    // Both fonts are rebuilt from the current font with the underline cleared, so a font set
    // already underlined still gives a plain normalFont_.
    normalFont_ = font();
    normalFont_.setUnderline(false);
    underlinedFont_ = normalFont_;
    underlinedFont_.setUnderline(true);
    AdjustSize();
    LoadLinkCursor();
    setToolTip(address_);
}

void CLinkLabel::SetLinkTarget(const QString& address) {
    address_ = address;
    AdjustSize();
    setToolTip(address_);
}

void CLinkLabel::MarkVisited(bool visited) {
    visited_ = visited;
    update();
}

void CLinkLabel::SetUnderlineMode(int mode) {
    if (mode == underlineMode_) return;
    // Mode 1 underlines at once; modes 0 and -1 use the plain font until mouseMoveEvent and
    // timerEvent read the mode.
    setFont(mode == 1 ? underlinedFont_ : normalFont_);
    update();
    underlineMode_ = mode;
}

void CLinkLabel::SetLinkText(const QString& text) {
    if (text.isNull()) return;
    // The label is painted once with no text before the new text is set.
    setText(QString());
    repaint();
    setText(text);
    AdjustSize();
}

void CLinkLabel::AdjustSize() {
    // Text is laid out in fractions of a pixel: a width rounded down would wrap a text with a
    // break opportunity ("http://") onto a second line the label does not show.
    const QFontMetricsF fm(underlinedFont_);
    const QRect window = geometry();
    const QRect client = contentsRect();
    // The frame's extra size (window minus contents) is added to the text's, so the text fits the
    // contents rectangle; an advance of 80.3 becomes 81.
    const int width = static_cast<int>(std::ceil(fm.horizontalAdvance(text()))) + (window.width() - client.width());
    const int height = QFontMetrics(underlinedFont_).height() + (window.height() - client.height());
    const uint32_t style = ui::WindowStyle(this);
    ui::WinRect r = ui::WinRect::From(window);
    // SS_CENTERIMAGE trims height equally from top and bottom; otherwise the top stays and the
    // bottom moves.
    if (style & ui::SS_CENTERIMAGE) {
        const int d = (r.Height() - height) / 2;
        r.top += d;
        r.bottom -= d;
    } else {
        r.bottom = r.top + height;
    }
    if (style & ui::SS_CENTER) {
        // A 200-wide label fitting 81 loses 59 on each side, leaving 82, since integer halving
        // keeps the odd pixel.
        const int d = (r.Width() - width) / 2;
        r.left += d;
        r.right -= d;
    } else if (style & ui::SS_RIGHT) {
        r.left = r.right - width;
    } else {
        r.right = r.left + width;
    }
    setGeometry(r.ToQRect());
}

void CLinkLabel::LoadLinkCursor() { setCursor(Qt::PointingHandCursor); }

QColor CLinkLabel::CurrentColour() const { return hover_ ? hoverColour_ : (visited_ ? visitedColour_ : linkColour_); }

void CLinkLabel::OnOpenFailed(int) {}

void CLinkLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), background_);
    p.setFont(font());
    p.setPen(CurrentColour());
    p.drawText(contentsRect(), static_cast<int>(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0), text());
}

void CLinkLabel::mouseMoveEvent(QMouseEvent* event) {
    // Only the first move starts hover and the timer; with mode -1 the underline appears here.
    if (!hover_) {
        hover_ = true;
        if (underlineMode_ == -1) setFont(underlinedFont_);
        update();
        hoverTimer_.start(100, this);
    }
    QLabel::mouseMoveEvent(event);
}

void CLinkLabel::timerEvent(QTimerEvent* event) {
    if (event->timerId() != hoverTimer_.timerId()) {
        QLabel::timerEvent(event);
        return;
    }
    // While the mouse is still over the label the timer keeps running and hover stays on.
    if (underMouse()) return;
    hover_ = false;
    hoverTimer_.stop();
    // Mode 1 keeps the underline after hover; 0 and -1 return to the plain font.
    if (underlineMode_ != 1) setFont(normalFont_);
    update();
}

void CLinkLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();  // the parent hears nothing of the click
        OnClicked();
        return;
    }
    QLabel::mousePressEvent(event);
}

void CLinkLabel::OnClicked() {
    // Clearing hover makes CurrentColour fall back to the visited or link colour.
    hover_ = false;
    const int result = OpenLink(address_, 5, false);
    visited_ = result > 32;
    if (visited_) {
        MarkVisited(true);
    } else {
        QApplication::beep();
        OnOpenFailed(result);
    }
}

}  // namespace vc
