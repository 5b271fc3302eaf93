// A report list that paints one column as percentage bars.
#pragma once

#include <QString>
#include <QTreeWidget>

class QPainter;

namespace vc {

// What a bar-column cell shows for its text.
struct ProgressCell {
    bool bar = false;  // outline and bar, for a value of 1..100
    int value = 0;     // the text's leading number ("00%" counts as 100)
    QString text;      // drawn centred; "" draws nothing
    bool operator==(const ProgressCell&) const = default;
};
ProgressCell ProgressCellFor(const QString& text);

class CProgressListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit CProgressListCtrl(QWidget* parent = nullptr);
    ~CProgressListCtrl() override;

    // The column painted as bars (0 after construction); takes effect at the next paint.
    void SetProgressColumn(int column);
    int GetProgressColumn() const { return progressColumn_; }

    // The list's cell texts. Setting one repaints that cell only. From a worker, call them
    // through vc::ui::UiCall.
    bool SetItemText(int item, int subItem, const QString& text);
    QString GetItemText(int item, int subItem) const;

    // Paints one cell of the bar column: the window colour whatever the row's selection, then,
    // for 1..100, a black outline on white with the bar in RGB(51, 153, 255) over value% of the
    // width, then the text ("%d%%" for a bar) centred in black.
    void DrawProgressCell(int item, int subItem, QPainter* dc, const QRect& cell) const;

private:
    int progressColumn_ = 0;
};

}  // namespace vc
