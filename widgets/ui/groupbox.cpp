/*
 * Paints the group box itself: the title goes 8 pixels in, in the window-text colour (grey when
 * disabled), and then a two-line etched frame whose top runs at half the font height, clipped so
 * it breaks around the title.
 */
#include "ui/groupbox.h"

#include <QPainter>
#include <QStyle>

#include "ui/look.h"
#include "ui/winstyle.h"

namespace vc::ui {

GroupBox::GroupBox(QWidget* parent) : QGroupBox(parent) { setAttribute(Qt::WA_NoSystemBackground); }

void GroupBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFontMetrics fm(font());
    const int lineY = title().isEmpty() ? 0 : fm.height() / 2;
    QRect titleRect;
    if (!title().isEmpty()) {
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextShowMnemonic;
        // The gap is the title's measured text plus 2 pixels on each side; for example, a title 40
        // pixels wide spans x 8 to 48 and leaves a gap from 6 to 50.
        titleRect = fm.boundingRect(QRect(8, 0, width() - 16, fm.height()), flags, title()).adjusted(-2, 0, 2, 0);
        p.setPen(isEnabled() ? palette().color(QPalette::WindowText) : GetSysColor(COLOR_GRAYTEXT));
        p.drawText(QRect(8, 0, width() - 16, fm.height()), flags, title());
        // The frame leaves a gap for the title.
        p.setClipRegion(QRegion(rect()).subtracted(titleRect));
    }
    // Etched: a shadow rectangle with a highlight one just inside and below it.
    const QRect frame(0, lineY, width() - 1, height() - lineY - 1);
    p.setPen(GetSysColor(COLOR_BTNHIGHLIGHT));
    p.drawRect(frame.adjusted(1, 1, 0, 0));
    p.setPen(GetSysColor(COLOR_BTNSHADOW));
    p.drawRect(frame.adjusted(0, 0, -1, -1));
}

}  // namespace vc::ui
