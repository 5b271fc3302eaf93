// The up-down control of the dialog tables: two arrows that step an integer, shown in a buddy
// edit box.
#pragma once

#include <QWidget>

#include <cstdint>

class QLineEdit;

namespace vc::ui {

class UpDownCtrl : public QWidget {
    Q_OBJECT
public:
    // style: the UDS_ bits of winstyle.h.
    explicit UpDownCtrl(QWidget* parent = nullptr, uint32_t style = 0);

    // The buddy edit box. With UDS_ALIGNRIGHT the control moves onto the buddy's right edge and
    // the buddy narrows by the control's width; with UDS_ARROWKEYS the buddy's Up and Down keys
    // step; with UDS_SETBUDDYINT each step writes the position into the buddy.
    void SetBuddy(QLineEdit* buddy);
    QLineEdit* GetBuddy() const { return buddy_; }
    void SetRange(int lower, int upper);
    // Clamped to the range; writes the buddy with UDS_SETBUDDYINT.
    void SetPos(int pos);
    // With UDS_SETBUDDYINT the buddy's number (clamped), else the last position.
    int GetPos() const;
    // One step up (+1) or down (-1), from the current position.
    void Step(int delta);

signals:
    void posChanged(int pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    uint32_t style_;
    QLineEdit* buddy_ = nullptr;
    int lower_ = 0;
    int upper_ = 100;
    int pos_ = 0;
    int pressedHalf_ = 0;  // 1 upper arrow, -1 lower, 0 none
};

}  // namespace vc::ui
