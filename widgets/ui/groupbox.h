// The group box of the dialog tables: an etched frame whose top line runs through the middle of
// its title, drawn over the dialog's own background (nothing is filled).
#pragma once

#include <QGroupBox>

namespace vc::ui {

class GroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit GroupBox(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace vc::ui
