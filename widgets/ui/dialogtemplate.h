// Windows built from tables.
//
// A dialog template is data: its size in dialog units and one row per control
// {id, kind, text, DLU rectangle, style}. BuildDialog() gives the window the template's font and
// its size in pixels, then creates every row, in order, as a direct child of the window at the
// pixel rectangle of its DLU rectangle. Each edge is mapped on its own, as Windows does:
//
//     left = MulDiv(x, cx, 4)    right  = MulDiv(x + w, cx, 4)
//     top  = MulDiv(y, cy, 8)    bottom = MulDiv(y + h, cy, 8)
//
// with the dialog base units (cx, cy) pinned to (6, 13), the units of Tahoma 8 pt at 96 DPI, so a
// 515 x 326 template is 773 x 530 pixels and a 396 x 276 one 594 x 449. (Tests may set
// VELLUMCAST_DLU_BASE=cx,cy to drive the rescaling paths.) A control is named by its id
// (objectName "1049"), so GetDlgItem(window, 1049) finds it, and keeps its style bits
// (WindowStyle) for the widget that attaches to it.
//
//     static const vc::ui::DlgItem kItems[] = {
//         {1023, DlgKind::GroupBox, "转换后", {10, 5, 375, 45}},
//         {1049, DlgKind::ComboBox, "什么都不做\n关机", {90, 22, 155, 98}, CBS_DROPDOWNLIST | WS_TABSTOP},
//         {1110, DlgKind::PushButton, "...", {355, 190, 24, 12}, WS_DISABLED},
//     };
//     static const vc::ui::DlgTemplate kPage{161, "", 396, 276, kItems};
//
//     vc::ui::BuildDialog(this, kPage, [this](const DlgItem& row, QWidget* parent) -> QWidget* {
//         return row.id == 1025 ? new CLinkLabel(parent) : nullptr;   // nullptr: the plain control
//     });
//     auto* after = vc::ui::GetDlgItemAs<QComboBox>(this, 1049);
//
// Kinds and their widgets: Static QLabel (SS_CENTER, SS_RIGHT, SS_CENTERIMAGE align it; SS_LEFT
// wraps words; SS_BLACKFRAME is a black frame), Bitmap QLabel showing the resource image whose id
// is the text, at the image's size; PushButton QPushButton (BS_DEFPUSHBUTTON: default); CheckBox
// QCheckBox; RadioButton QRadioButton (exclusive within the rows from one WS_GROUP row to the
// next); GroupBox ui::GroupBox, a QGroupBox with the etched frame through its title (no
// children, kept at the bottom of the z-order); Edit QLineEdit
// (ES_READONLY, ES_PASSWORD, ES_NUMBER, ES_RIGHT); ComboBox QComboBox (items: the text's lines;
// CBS_DROPDOWN is editable; the DLU height is the dropped list's, the field keeps its natural
// height); ListView QTreeWidget as a report list; Slider QSlider (0..100); Spin UpDownCtrl.
// Static texts and bitmaps without SS_NOTIFY, frames and group boxes are transparent to the
// mouse: a click at a point goes to the control there that takes input, as on Windows, whatever
// lies above it. A passive control that later holds controls of its own must take the mouse
// again (WA_TransparentForMouseEvents covers its children).
#pragma once

#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <span>

#include "ui/winstyle.h"

class QTreeWidget;
class QWidget;

namespace vc::ui {

enum class DlgKind {
    Static,
    Bitmap,
    PushButton,
    CheckBox,
    RadioButton,
    GroupBox,
    Edit,
    ComboBox,
    ListView,
    Slider,
    Spin
};

struct DluRect {
    int x = 0, y = 0, w = 0, h = 0;
};

struct DlgItem {
    int id;  // -1 for a control nobody looks up
    DlgKind kind;
    const char* text;  // UTF-8; a combo box's items one per line; a bitmap's resource id
    DluRect rect;
    uint32_t style = 0;  // bits of winstyle.h beyond "child, visible"
};

struct DlgTemplate {
    int id;
    const char* caption;  // window title; "" for a child page
    int cx, cy;           // size in dialog units
    std::span<const DlgItem> items;
};

// The dialog base units: (6, 13), or VELLUMCAST_DLU_BASE ("cx,cy", both 1..100) when set.
QSize DialogBaseUnits();
// A DLU rectangle in pixels, edge by edge.
QRect MapDialogRect(const DluRect& dlu, QSize base = DialogBaseUnits());
QSize MapDialogSize(int cx, int cy, QSize base = DialogBaseUnits());

// Makes the widget of a row, parented to `parent`; nullptr leaves it to the builder.
using DlgFactory = std::function<QWidget*(const DlgItem& row, QWidget* parent)>;

// Font, size (resize, not fixed) and title of the window, then every row. Returns nothing;
// controls are found with GetDlgItem.
void BuildDialog(QWidget* dialog, const DlgTemplate& tmpl, const DlgFactory& factory = {});
// One row: the factory's widget or the kind's own, set up and placed. Radio grouping across
// rows is BuildDialog's; a lone radio button created here is exclusive among its siblings.
QWidget* CreateDlgItem(QWidget* dialog, const DlgItem& row, const DlgFactory& factory = {});

// The direct child with that id, or nullptr.
QWidget* GetDlgItem(const QWidget* dialog, int id);
template <class T>
T* GetDlgItemAs(const QWidget* dialog, int id) {
    return qobject_cast<T*>(GetDlgItem(dialog, id));
}
// The id a control was built with; -1 for any other widget.
int GetDlgCtrlID(const QWidget* control);

// The report-list look of a list view: columns with a header, whole rows selected, no tree
// decoration; several rows selectable unless LVS_SINGLESEL.
void SetupReportList(QTreeWidget* list, uint32_t style);

}  // namespace vc::ui
