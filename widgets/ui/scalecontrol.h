// Mapping a dialog's controls back onto its pixel design when the dialog came out at another
// size than the one its images were drawn for.
#pragma once

#include <QSize>

#include <span>

class QWidget;

namespace vc::ui {

// Moves control `id` of `dialog` to (int)(left * sx + 0.5), (int)(top * sy + 0.5), each product
// and sum in double precision; with resize 1 the width and height scale the same way, any other
// value keeps them. A combo box keeps its field's height either way (its rectangle's height is
// the dropped list's). A missing control is skipped.
void ScaleControl(QWidget* dialog, int id, float sx, float sy, int resize);

// sx = float(design width / actual width), sy likewise, divided in double precision.
float ScaleFactor(int design, int actual);

struct ScaleEntry {
    int id;
    int resize;  // 1 move and resize, 0 move only
};

// A dialog's layout rule: nothing when its width is the design width (whatever its height);
// otherwise every listed control, in order, by the factors of the design size to the dialog's
// size. Returns whether it rescaled.
bool RescaleDialog(QWidget* dialog, QSize design, std::span<const ScaleEntry> controls);

}  // namespace vc::ui
