/*
 * Rescales a dialog's listed controls from the size it was designed at to the size it came out at.
 * RescaleDialog derives one factor per axis with ScaleFactor and hands each control to
 * ScaleControl, which scales the control's position and, if asked, its size.
 */
#include "ui/scalecontrol.h"

#include <QComboBox>
#include <QWidget>

#include "ui/dialogtemplate.h"

namespace vc::ui {

namespace {

int Scaled(int v, float factor) {
    // NOLINTNEXTLINE(bugprone-incorrect-roundings): a half up, then toward zero; std::lround differs below zero
    return static_cast<int>(static_cast<double>(v) * static_cast<double>(factor) + 0.5);
}

}  // namespace

float ScaleFactor(int design, int actual) {
    return static_cast<float>(static_cast<double>(design) / static_cast<double>(actual));
}

void ScaleControl(QWidget* dialog, int id, float sx, float sy, int resize) {
    QWidget* control = GetDlgItem(dialog, id);
    if (!control) return;
    const QRect r = control->geometry();
    int width = r.width(), height = r.height();
    if (resize == 1) {
        width = Scaled(r.width(), sx);
        if (!qobject_cast<QComboBox*>(control)) height = Scaled(r.height(), sy);
    }
    control->setGeometry(Scaled(r.x(), sx), Scaled(r.y(), sy), width, height);
}

bool RescaleDialog(QWidget* dialog, QSize design, std::span<const ScaleEntry> controls) {
    const QSize actual = dialog->size();
    // A zero or negative actual size would give an infinite or negative factor, so it is skipped.
    if (actual.width() == design.width() || actual.width() <= 0 || actual.height() <= 0) return false;
    const float sx = ScaleFactor(design.width(), actual.width());
    const float sy = ScaleFactor(design.height(), actual.height());
    for (const ScaleEntry& e : controls) ScaleControl(dialog, e.id, sx, sy, e.resize);
    return true;
}

}  // namespace vc::ui
