/*
 * Turns a template's rows into Qt widgets on a dialog. Each row's widget comes from the caller's
 * factory or from the kind's default, is named by its id, gets its style bits in a dynamic
 * property, is placed at its DLU rectangle mapped to pixels, and is given the kind's settings.
 * BuildDialog runs the rows in order, so a spin's auto-buddy is the control created just before it
 * and radio buttons share one QButtonGroup until a WS_GROUP row. GetDlgItem and GetDlgCtrlID read
 * the name and the property back.
 */
#include "ui/dialogtemplate.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QTreeWidget>

#include <cstdlib>
#include <vector>

#include "ui/groupbox.h"
#include "ui/look.h"
#include "ui/updown.h"

namespace vc::ui {

namespace {

// Holds a control's style bits; its presence is also what GetDlgCtrlID takes as the mark of a
// template-built control.
const char kStyleProperty[] = "vcWindowStyle";

// A null text gives an empty string, so a row may leave its text out.
QString Utf8(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

// Horizontal placement comes from the SS type field, vertical from SS_CENTERIMAGE: SS_RIGHT |
// SS_CENTERIMAGE gives AlignRight | AlignVCenter, and any other type, frames included, is left and
// top aligned.
Qt::Alignment StaticAlignment(uint32_t style) {
    Qt::Alignment h = Qt::AlignLeft;
    if ((style & SS_TYPEMASK) == SS_CENTER) h = Qt::AlignHCenter;
    if ((style & SS_TYPEMASK) == SS_RIGHT) h = Qt::AlignRight;
    return h | ((style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop);
}

// A check box or radio button that takes a click anywhere in its rectangle, as a Windows button
// does; Qt's own take it on the box and the text only, and a template's rectangle is often much
// wider than its text.
template <class Button>
class WholeRectButton : public Button {
public:
    using Button::Button;

protected:
    bool hitButton(const QPoint& pos) const override { return this->rect().contains(pos); }
};

// A spin gets the row's style in its constructor; the QWidget after the switch serves only a value
// outside the enumerators.
QWidget* MakeWidget(DlgKind kind, uint32_t style, QWidget* parent) {
    switch (kind) {
        case DlgKind::Static:
        case DlgKind::Bitmap: return new QLabel(parent);
        case DlgKind::PushButton: return new QPushButton(parent);
        case DlgKind::CheckBox: return new WholeRectButton<QCheckBox>(parent);
        case DlgKind::RadioButton: return new WholeRectButton<QRadioButton>(parent);
        case DlgKind::GroupBox: return new GroupBox(parent);
        case DlgKind::Edit: return new QLineEdit(parent);
        case DlgKind::ComboBox: return new QComboBox(parent);
        case DlgKind::ListView: return new QTreeWidget(parent);
        case DlgKind::Slider: return new QSlider(Qt::Horizontal, parent);
        case DlgKind::Spin: return new UpDownCtrl(parent, style);
    }
    return new QWidget(parent);
}

// Texts, pictures, frames and group boxes take no mouse input, so a click reaches the control
// they cover or surround, or the window under them; a text with SS_NOTIFY (a link) takes it.
bool IsPassive(const DlgItem& row) {
    switch (row.kind) {
        case DlgKind::Static:
        case DlgKind::Bitmap: return !(row.style & SS_NOTIFY);
        case DlgKind::GroupBox: return true;
        default: return false;
    }
}

// The last control created in the dialog so far.
QWidget* LastChild(QWidget* dialog) {
    // Walks backwards over the children, which are in creation order, so the newest widget wins;
    // non-widget children such as a QButtonGroup are skipped.
    const auto& kids = dialog->children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        if ((*it)->isWidgetType()) return static_cast<QWidget*>(*it);
    }
    return nullptr;
}

}  // namespace

// 0 for a null control or one without the property, since an invalid QVariant converts to 0.
uint32_t WindowStyle(const QWidget* control) { return control ? control->property(kStyleProperty).toUInt() : 0; }

void SetWindowStyle(QWidget* control, uint32_t style) { control->setProperty(kStyleProperty, style); }

// Rounds a*b/c to the nearest integer, halves away from zero, with the product in 64 bits; c == 0
// gives -1. MulDiv(515, 6, 4): 3090/4 = 772.5, giving 773; MulDiv(-3, 6, 4): -18/4 = -4.5, giving
// -5.
int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    long long p = static_cast<long long>(a) * b;
    bool negative = (p < 0) != (c < 0);
    long long n = p < 0 ? -p : p;
    long long d = c < 0 ? -static_cast<long long>(c) : c;
    long long q = (n + d / 2) / d;
    return static_cast<int>(negative ? -q : q);
}

QSize DialogBaseUnits() {
    // Blanks around each half are allowed; anything else, such as one bad half, a third part or a
    // 0, falls back silently to (6, 13).
    if (const char* env = std::getenv("VELLUMCAST_DLU_BASE")) {
        const QStringList parts = QString::fromLatin1(env).split(QLatin1Char(','));
        if (parts.size() == 2) {
            bool okx = false, oky = false;
            int cx = parts[0].trimmed().toInt(&okx), cy = parts[1].trimmed().toInt(&oky);
            if (okx && oky && cx >= 1 && cx <= 100 && cy >= 1 && cy <= 100) return QSize(cx, cy);
        }
    }
    return QSize(6, 13);
}

// Edges are rounded on their own and the size taken as their difference, so neighbouring controls
// meet exactly: x = 1, w = 1 with cx = 6 gives left 2 (1.5 rounded), right 3, width 1, where
// mapping w alone would give 2.
QRect MapDialogRect(const DluRect& dlu, QSize base) {
    int left = MulDiv(dlu.x, base.width(), 4), right = MulDiv(dlu.x + dlu.w, base.width(), 4);
    int top = MulDiv(dlu.y, base.height(), 8), bottom = MulDiv(dlu.y + dlu.h, base.height(), 8);
    return QRect(left, top, right - left, bottom - top);
}

QSize MapDialogSize(int cx, int cy, QSize base) { return MapDialogRect({0, 0, cx, cy}, base).size(); }

void SetupReportList(QTreeWidget* list, uint32_t style) {
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                   : QAbstractItemView::ExtendedSelection);
    // Sorting off and fixed sections keep the rows and columns in the order the code fills them.
    list->setSortingEnabled(false);
    list->header()->setSectionsMovable(false);
    // Without stretching, the last column keeps the width it is given.
    list->header()->setStretchLastSection(false);
    list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

namespace {

// Gives a control its template text and kind's settings; rect may change (bitmaps take the
// picture's size, combo boxes keep their field's height).
void ApplyKind(QWidget* w, const DlgItem& row, QRect& rect) {
    const QString text = Utf8(row.text);
    switch (row.kind) {
        case DlgKind::Static:
            if (auto* label = qobject_cast<QLabel*>(w)) {
                // Plain text, so a template text that looks like markup is shown as written and
                // not as rich text.
                label->setTextFormat(Qt::PlainText);
                label->setText(text);
                label->setAlignment(StaticAlignment(row.style));
                uint32_t type = row.style & SS_TYPEMASK;
                // Only the three text types wrap; any other type in the field stays on one line.
                label->setWordWrap(type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT);
                if (type == SS_BLACKFRAME) {
                    label->setFrameStyle(QFrame::Box | QFrame::Plain);
                    label->setLineWidth(1);
                    // Black while enabled; the disabled group is left alone, since a frame that
                    // hosts controls hands its palette down to them and their grey disabled texts.
                    QPalette pal = label->palette();
                    pal.setColor(QPalette::Active, QPalette::WindowText, Qt::black);
                    pal.setColor(QPalette::Inactive, QPalette::WindowText, Qt::black);
                    label->setPalette(pal);
                }
            }
            break;
        case DlgKind::Bitmap:
            if (auto* label = qobject_cast<QLabel*>(w)) {
                // The text is read as a number; a non-numeric text gives id 0. A null pixmap
                // leaves the mapped rectangle as it is.
                QPixmap pix = LoadResourcePixmap(text.toInt());
                label->setPixmap(pix);
                if (!pix.isNull()) rect.setSize(pix.size());
            }
            break;
        case DlgKind::PushButton:
            if (auto* button = qobject_cast<QPushButton*>(w)) {
                button->setText(text);
                // Only BS_DEFPUSHBUTTON in the type field makes the button default; other type
                // values leave it a plain button.
                button->setDefault((row.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
            }
            break;
        case DlgKind::CheckBox:
        case DlgKind::RadioButton:
            if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setText(text);
            break;
        case DlgKind::GroupBox:
            if (auto* box = qobject_cast<QGroupBox*>(w)) box->setTitle(text);
            break;
        case DlgKind::Edit:
            if (auto* edit = qobject_cast<QLineEdit*>(w)) {
                edit->setText(text);
                edit->setReadOnly(row.style & ES_READONLY);
                if (row.style & ES_PASSWORD) edit->setEchoMode(QLineEdit::Password);
                if (row.style & ES_RIGHT) edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                if (row.style & ES_NUMBER) {
                    // Digits only, any count including none; the validator is parented to the
                    // edit.
                    edit->setValidator(
                        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
                }
            }
            break;
        case DlgKind::ComboBox:
            if (auto* combo = qobject_cast<QComboBox*>(w)) {
                // An empty text adds no items, where splitting it would add one empty item.
                if (!text.isEmpty()) combo->addItems(text.split(QLatin1Char('\n')));
                // The low two bits pick the combo type; only CBS_DROPDOWN is editable, any other
                // value is a plain drop list.
                combo->setEditable((row.style & 0x3) == CBS_DROPDOWN);
                combo->setCurrentIndex(-1);  // no selection until one is made
                combo->setMaxVisibleItems(30);
                // The template's height is the dropped list's; the field keeps its own.
                combo->setProperty("vcDroppedHeight", rect.height());
                // The field's own height replaces the template's, after the items and the
                // inherited dialog font are in place.
                rect.setHeight(combo->sizeHint().height());
            }
            break;
        case DlgKind::ListView:
            if (auto* list = qobject_cast<QTreeWidget*>(w)) SetupReportList(list, row.style);
            break;
        case DlgKind::Slider:
            if (auto* slider = qobject_cast<QSlider*>(w)) {
                // The range is fixed at 0..100 whatever the template says; TBS_NOTICKS alone turns
                // the ticks off.
                slider->setRange(0, 100);
                slider->setTickPosition((row.style & TBS_NOTICKS) ? QSlider::NoTicks : QSlider::TicksBelow);
            }
            break;
        // A spin needs nothing here, since MakeWidget passes the style to its constructor; a spin
        // from the factory gets no settings at this step.
        case DlgKind::Spin: break;
    }
}

}  // namespace

QWidget* CreateDlgItem(QWidget* dialog, const DlgItem& row, const DlgFactory& factory) {
    // Read before this row's widget exists, so it is the previous row's control (or any widget the
    // dialog held before), which the auto-buddy below uses.
    QWidget* previous = LastChild(dialog);
    QWidget* w = factory ? factory(row, dialog) : nullptr;
    if (!w) w = MakeWidget(row.kind, row.style, dialog);
    // A factory may return a widget parented elsewhere; it is moved to the dialog so GetDlgItem's
    // direct-child search finds it.
    if (w->parentWidget() != dialog) w->setParent(dialog);
    // The id becomes the object name; two rows with the same id share a name, and GetDlgItem then
    // returns only one of them.
    w->setObjectName(QString::number(row.id));
    SetWindowStyle(w, row.style);
    QRect rect = MapDialogRect(row.rect);
    // The kind may change the rectangle before it is applied: a bitmap's size, a combo box's
    // height.
    ApplyKind(w, row, rect);
    w->setGeometry(rect);
    if (row.kind == DlgKind::Spin && (row.style & UDS_AUTOBUDDY)) {
        // A previous control that is not a QLineEdit gives a null buddy; a factory widget that is
        // not an UpDownCtrl gets none.
        if (auto* spin = qobject_cast<UpDownCtrl*>(w)) spin->SetBuddy(qobject_cast<QLineEdit*>(previous));
    }
    if (row.style & WS_DISABLED) w->setEnabled(false);
    if (row.style & NOT_VISIBLE) w->setVisible(false);
    if (IsPassive(row)) w->setAttribute(Qt::WA_TransparentForMouseEvents);
    return w;
}

void BuildDialog(QWidget* dialog, const DlgTemplate& tmpl, const DlgFactory& factory) {
    // The font goes first, so the children created below inherit it and a combo box's size hint is
    // measured in it.
    dialog->setFont(DialogFont());
    dialog->resize(MapDialogSize(tmpl.cx, tmpl.cy));
    // A null or empty caption leaves the window title alone.
    if (tmpl.caption && *tmpl.caption) dialog->setWindowTitle(Utf8(tmpl.caption));

    std::vector<QWidget*> groupBoxes;
    QButtonGroup* radios = nullptr;
    for (const DlgItem& row : tmpl.items) {
        QWidget* w = CreateDlgItem(dialog, row, factory);
        // Checked after the row's widget is made and before it joins a group, so a radio button
        // carrying WS_GROUP starts a new group; rows of other kinds between radios do not break
        // one.
        if (row.style & WS_GROUP) radios = nullptr;
        if (row.kind == DlgKind::GroupBox) groupBoxes.push_back(w);
        if (auto* radio = qobject_cast<QRadioButton*>(w)) {
            if (!radios) radios = new QButtonGroup(dialog);
            radios->addButton(radio);
        }
    }
    // Each lower() puts a box under all its siblings; going backwards leaves the first box at the
    // very bottom and the others above it in template order, all beneath every control.
    for (auto it = groupBoxes.rbegin(); it != groupBoxes.rend(); ++it) (*it)->lower();
}

QWidget* GetDlgItem(const QWidget* dialog, int id) {
    // Only direct children are searched, so a control later moved into a container is not found.
    return dialog ? dialog->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly) : nullptr;
}

int GetDlgCtrlID(const QWidget* control) {
    // A widget without the style property gives -1 even with a numeric name, and so does a
    // template control later renamed to something non-numeric.
    if (!control || !control->property(kStyleProperty).isValid()) return -1;
    bool ok = false;
    int id = control->objectName().toInt(&ok);
    return ok ? id : -1;
}

}  // namespace vc::ui
