/*
 * Shows a report-style tree list in which one column's text is drawn as a progress bar.
 * ProgressDelegate sends each cell of the column GetProgressColumn names to DrawProgressCell, and
 * every other cell to the standard delegate. DrawProgressCell reads the text through GetItemText
 * and turns it into a ProgressCell with ProgressCellFor. A value from 1 to 100 draws a framed blue
 * bar with the percentage over it; any other text is shown unchanged with no bar.
 */
#include "progresslistctrl.h"

#include <QPainter>
#include <QStyledItemDelegate>

#include <climits>

#include "ui/dialogtemplate.h"
#include "ui/look.h"

namespace vc {

namespace {

// atoi: blanks, a sign, then digits; saturates instead of overflowing.
int LeadingNumber(const QString& text) {
    int i = 0;
    const int n = static_cast<int>(text.size());
    // Skips spaces and the characters '\t' through '\r'.
    while (i < n && (text[i] == QLatin1Char(' ') || (text[i] >= QLatin1Char('\t') && text[i] <= QLatin1Char('\r'))))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) negative = text[i++] == QLatin1Char('-');
    long long v = 0;
    for (; i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        v = v * 10 + (text[i].unicode() - '0');
        // Capped at INT_MAX + 1 so the long long never overflows, and "-2147483648" still reaches
        // INT_MIN after negation.
        if (v > INT_MAX) v = INT_MAX + 1LL;
    }
    v = negative ? -v : v;
    // "99999999999" gives INT_MAX, " -7%" gives -7 and "abc" gives 0.
    return static_cast<int>(v < INT_MIN ? INT_MIN : (v > INT_MAX ? INT_MAX : v));
}

class ProgressDelegate : public QStyledItemDelegate {
public:
    // The delegate is parented to the list, which deletes it.
    explicit ProgressDelegate(CProgressListCtrl* list) : QStyledItemDelegate(list), list_(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.column() == list_->GetProgressColumn()) {
            list_->DrawProgressCell(index.row(), index.column(), painter, option.rect);
        } else {
            QStyledItemDelegate::paint(painter, option, index);
        }
    }

private:
    CProgressListCtrl* list_;
};

}  // namespace

ProgressCell ProgressCellFor(const QString& text) {
    ProgressCell cell;
    // "00%" is read as "100%".
    const QString read = text == QLatin1String("00%") ? QStringLiteral("100%") : text;
    cell.value = LeadingNumber(read);
    cell.text = read;
    // Outside 1 to 100 the text is kept as typed with no bar, as for "0%" or "150%". Inside, the
    // text is rebuilt, so " 42 done" shows as "42%".
    if (cell.value >= 1 && cell.value <= 100) {
        cell.bar = true;
        cell.text = QString::asprintf("%d%%", cell.value);
    }
    return cell;
}

CProgressListCtrl::CProgressListCtrl(QWidget* parent) : QTreeWidget(parent) {
    ui::SetupReportList(this, ui::LVS_REPORT);
    setItemDelegate(new ProgressDelegate(this));
}

CProgressListCtrl::~CProgressListCtrl() = default;

void CProgressListCtrl::SetProgressColumn(int column) { progressColumn_ = column; }

bool CProgressListCtrl::SetItemText(int item, int subItem, const QString& text) {
    QTreeWidgetItem* row = topLevelItem(item);
    // Returns false for a missing row or an out-of-range column, whereas GetItemText returns an
    // empty string for a missing row.
    if (!row || subItem < 0 || subItem >= columnCount()) return false;
    row->setText(subItem, text);
    return true;
}

QString CProgressListCtrl::GetItemText(int item, int subItem) const {
    const QTreeWidgetItem* row = topLevelItem(item);
    return row ? row->text(subItem) : QString();
}

void CProgressListCtrl::DrawProgressCell(int item, int subItem, QPainter* dc, const QRect& cell) const {
    const ui::WinRect rc = ui::WinRect::From(cell);
    // save and restore keep the clip, pen and brush from reaching the cells painted after this
    // one.
    dc->save();
    dc->setClipRect(cell);
    dc->fillRect(cell, ui::GetSysColor(ui::COLOR_WINDOW));
    const ProgressCell shown = ProgressCellFor(GetItemText(item, subItem));
    if (shown.bar) {
        dc->setPen(QPen(Qt::black, 0));
        dc->setBrush(Qt::white);
        dc->drawRect(rc.left, rc.top, rc.Width() - 1, rc.Height() - 1);
        // Past the cell's right edge at 100; the clip keeps it inside.
        const int barRight = rc.left + 1 + rc.Width() * shown.value / 100;
        dc->fillRect(ui::WinRect{rc.left + 1, rc.top + 1, barRight, rc.bottom - 1}.ToQRect(), QColor(51, 153, 255));
    }
    if (!shown.text.isEmpty()) {
        dc->setPen(Qt::black);
        dc->setFont(font());
        dc->drawText(cell, Qt::AlignCenter | Qt::TextSingleLine, shown.text);
    }
    dc->restore();
}

}  // namespace vc
