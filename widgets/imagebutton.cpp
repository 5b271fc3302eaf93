/*
 * Draws a flat push button by hand and keeps the state its painting reads. Icons arrive through
 * LoadIcons, LoadIconsEx or SetIcons and are stored as ARGB32 in iconIn_ and iconOut_. The out
 * icon may also be a grey or dimmed copy made from the in icon. paintEvent first records pressed,
 * focused and disabled state, then runs PaintBackground, PaintBorder, PaintIcon and PaintCaption
 * in that order. The icon step narrows the caption rectangle that the caption step then centres
 * its text in, while mouse, focus and change events keep hover_ and default_ current.
 */
#include "imagebutton.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "ui/look.h"

namespace vc {

using ui::WinRect;

namespace {

// Loads a resource pixmap and scales it to cx by cy, where a non-positive size keeps the image's
// own width or height; for example cx 16 and cy 0 on a 32x24 image gives 16x24, with the aspect
// ignored. A null image is returned unchanged.
QImage LoadIconImage(int id, int cx, int cy) {
    QImage image = ui::LoadResourcePixmap(id).toImage();
    if (image.isNull()) return image;
    const int w = cx > 0 ? cx : image.width(), h = cy > 0 ? cy : image.height();
    if (image.size() != QSize(w, h)) image = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // ARGB32 lets Silhouette and MapColours read each scan line as an array of QRgb words.
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The icon's shape (alpha of at least half) in one colour.
QImage Silhouette(const QImage& icon, const QColor& color) {
    // The loops read icon as 32-bit QRgb scan lines, so icon must be ARGB32; the icons PaintIcon
    // passes here were converted to that format in SetIcons.
    QImage out(icon.size(), QImage::Format_ARGB32);
    // The alpha byte is forced to full, so the silhouette is solid whatever the alpha of color.
    const QRgb fill = color.rgb() | 0xFF000000u;
    for (int y = 0; y < icon.height(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(icon.constScanLine(y));
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        // An alpha of 127 becomes a fully transparent pixel, while 128 takes the solid fill.
        for (int x = 0; x < icon.width(); ++x) dst[x] = qAlpha(src[x]) >= 128 ? fill : 0u;
    }
    return out;
}

// Applies map to the RGB part of each pixel and keeps its alpha. Pixels whose RGB is zero are
// skipped whatever their alpha, and a null icon gives a null image.
template <class F>
QImage MapColours(const QImage& icon, F&& map) {
    if (icon.isNull()) return QImage();
    QImage out = icon.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = line[x];
            if ((c & 0xFFFFFFu) == 0) continue;  // black stays black
            // Only the low 24 bits of map's result are used, so map cannot change a pixel's alpha.
            line[x] = (map(c) & 0xFFFFFFu) | (c & 0xFF000000u);
        }
    }
    return out;
}

}  // namespace

CImageButton::CImageButton(QWidget* parent) : QPushButton(parent) {
    // Mouse tracking delivers mouseMoveEvent with no button held, which TrackHover needs in order
    // to light the button.
    setMouseTracking(true);
    // Style 0 sets the (1, 1) press shift and ResetColors sets the system face and text colours,
    // both without a repaint.
    SetPressShift(0, false);
    ResetColors(false);
    // Connected first, so it runs before the parent's handlers of the same click.
    connect(this, &QAbstractButton::clicked, this, &CImageButton::OnClicked);
}

CImageButton::~CImageButton() = default;

void CImageButton::PreSubclassWindow() {
    const uint32_t style = ui::WindowStyle(this);
    if (style & 0x02) checkBox_ = true;
    // templateDefault_ records a button that was default from the start, so focusOutEvent keeps
    // default_ set for it.
    if ((style & ui::BS_TYPEMASK) == ui::BS_DEFPUSHBUTTON) default_ = templateDefault_ = true;
    // Clears the button-type bits and sets BS_OWNERDRAW, keeping every other style bit.
    ui::SetWindowStyle(this, (style & ~ui::BS_TYPEMASK) | ui::BS_OWNERDRAW);
    update();
}

uint32_t CImageButton::LoadIcons(int idIn, int idOut) { return LoadIconsEx(idIn, 0, 0, idOut, 0, 0); }

uint32_t CImageButton::LoadIconsEx(int idIn, int cxIn, int cyIn, int idOut, int cxOut, int cyOut) {
    const QImage in = LoadIconImage(idIn, cxIn, cyIn);
    // The copy ids are negative and are never looaded as resources; with them, the out icon is
    // built from the in icon by SetIcons(in, int).
    if (idOut == kGrayCopy || idOut == kDimCopy) return SetIcons(in, idOut);
    return SetIcons(in, idOut == 0 ? QImage() : LoadIconImage(idOut, cxOut, cyOut));
}

uint32_t CImageButton::SetIcons(const QImage& in, const QImage& out) {
    // FreeImages runs first, so a null out leaves no earlier out icon behind, and a null in clears
    // both icons yet still returns kDone.
    FreeImages();
    if (in.isNull()) {
        update();
        return kDone;
    }
    iconIn_ = in.convertToFormat(QImage::Format_ARGB32);
    if (!out.isNull()) iconOut_ = out.convertToFormat(QImage::Format_ARGB32);
    update();
    return kDone;
}

uint32_t CImageButton::SetIcons(const QImage& in, int outCopy) {
    // A null in, or an outCopy that is neither copy id (such as 0), goes to the other overload
    // with no out icon.
    if (in.isNull() || (outCopy != kGrayCopy && outCopy != kDimCopy)) return SetIcons(in, QImage());
    const QImage copy = outCopy == kGrayCopy ? MakeGrayIcon(in) : MakeDimIcon(in);
    // A copy that comes back null clears both icons and reports kBadIcon.
    if (copy.isNull()) {
        FreeImages();
        update();
        return kBadIcon;
    }
    return SetIcons(in, copy);
}

void CImageButton::FreeImages() {
    iconIn_ = QImage();
    iconOut_ = QImage();
}

uint32_t CImageButton::SetImageAlign(uint8_t align, bool repaint) {
    // Accepts 0 to kAlignOverlap (3); a larger value returns kBadAlign and keeps the old
    // alignment. LayoutImage has no case for kAlignOverlap, so that image stays at the item's
    // top-left corner.
    if (align > kAlignOverlap) return kBadAlign;
    align_ = align;
    if (repaint) update();
    return kDone;
}

uint32_t CImageButton::SetPressShift(uint8_t style, bool repaint) {
    switch (style) {
        case 0: pressOffset_ = QPoint(1, 1); break;
        case 1: pressOffset_ = QPoint(0, 2); break;
        default: return kBadPressStyle;
    }
    if (repaint) update();
    return kDone;
}

uint32_t CImageButton::SetChecked(int check, bool repaint) {
    // Outside checkbox mode nothing changes but kDone is still returned; inside it, a check of 5
    // stores 1.
    if (checkBox_) {
        check_ = check ? 1 : 0;
        if (repaint) update();
    }
    return kDone;
}

uint32_t CImageButton::ResetColors(bool repaint) {
    inBk_ = outBk_ = focusBk_ = ui::GetSysColor(ui::COLOR_BTNFACE);
    inFg_ = outFg_ = focusFg_ = ui::GetSysColor(ui::COLOR_BTNTEXT);
    if (repaint) update();
    return kDone;
}

void CImageButton::SetButtonStyle(uint32_t style, bool redraw) {
    const uint32_t type = style & ui::BS_TYPEMASK;
    if (type == ui::BS_DEFPUSHBUTTON) default_ = true;
    if (type == ui::BS_PUSHBUTTON) default_ = false;
    // Only default_ follows the requested type. The window's type bits are always rewritten to
    // BS_OWNERDRAW, so drawing stays with paintEvent.
    ui::SetWindowStyle(this, (ui::WindowStyle(this) & ~ui::BS_TYPEMASK) | ui::BS_OWNERDRAW);
    if (redraw) update();
}

// State 2 counts as checked, because check_ holds only 0 or 1.
void CImageButton::SetCheck(int state) { SetChecked(state == 1 || state == 2 ? 1 : 0, true); }

QImage CImageButton::MakeGrayIcon(const QImage& icon) {
    return MapColours(icon, [](QRgb c) {
        // The weights sum to 1, so g stays within 0 to 255; pure red (255, 0, 0) gives 76.245,
        // truncated to grey (76, 76, 76).
        const int g = static_cast<int>(qGreen(c) * 0.587 + qBlue(c) * 0.114 + qRed(c) * 0.299);
        return qRgb(g, g, g);
    });
}

QImage CImageButton::MakeDimIcon(const QImage& icon) {
    return MapColours(icon, [](QRgb c) { return DimColor(c, 0.25); });
}

QRgb CImageButton::DimColor(QRgb color, double fraction) {
    // A fraction of 0.25 on a channel of 200 gives 150, and on 3 gives trunc(2.25) = 2. Alpha
    // passes through unchanged.
    if (fraction <= 0.0 || fraction > 1.0) return color;
    auto dim = [fraction](int v) { return static_cast<int>(v - v * fraction); };
    return qRgba(dim(qRed(color)), dim(qGreen(color)), dim(qBlue(color)), qAlpha(color));
}

WinRect CImageButton::LayoutImage(bool hasCaption, const WinRect& item, WinRect* caption, bool pressed, int w,
                                  int h) const {
    // Only the image's top-left corner is moved, since the caller draws at image.left and
    // image.top. Centring uses integer halves: a 20-wide item with a 7-wide image gives left + 6.
    WinRect image = item;
    auto centreX = [&] { image.left = image.left + (item.Width() - w) / 2; };
    auto centreY = [&] { image.top = image.top + (item.Height() - h) / 2; };
    switch (align_) {
        case kAlignLeft:
            // The image sits margin_.x() in from the left and the caption starts past the image
            // and margin; for item left 0 and w 16, the image left is 3 and the caption left is
            // 19.
            if (hasCaption) {
                image.left += margin_.x();
                caption->left += w + margin_.x();
            } else {
                centreX();
            }
            centreY();
            break;
        case kAlignAbove:
            centreX();
            // The image top is set to margin_.y() itself, not offset from item.top, and the
            // caption top moves down by h.
            if (hasCaption) {
                image.top = margin_.y();
                caption->top += h;
            } else {
                centreY();
            }
            break;
        case kAlignRight:
            // The image goes margin_.x() in from the widget's right edge and is centred
            // vertically. The caption's right becomes its old width less w and the margin, and its
            // left becomes margin_.x(); without a caption, only the horizontal position is
            // centred.
            if (hasCaption) {
                caption->right = (caption->right - caption->left) - w - margin_.x();
                caption->left = margin_.x();
                image.left = width() - w - margin_.x();
                centreY();
            } else {
                centreX();
            }
            break;
        default: break;
    }
    // Checkbox buttons never shift, because there pressed also means checked and can stay on.
    if (pressed && !checkBox_) image.Offset(pressOffset_.x(), pressOffset_.y());
    return image;
}

void CImageButton::Draw3dRect(QPainter* dc, const WinRect& rect, const QColor& topLeft, const QColor& bottomRight) {
    // Draws a one-pixel frame: the right and bottom edges are drawn full length, so bottomRight
    // owns the top-right and bottom-left corners.
    const int x = rect.left, y = rect.top, cx = rect.Width(), cy = rect.Height();
    dc->fillRect(x, y, cx - 1, 1, topLeft);
    dc->fillRect(x, y, 1, cy - 1, topLeft);
    dc->fillRect(x + cx - 1, y, 1, cy, bottomRight);
    dc->fillRect(x, y + cy - 1, cx, 1, bottomRight);
}

uint32_t CImageButton::PaintBackground(QPainter* dc, WinRect* rect) {
    // Hover or press wins over focus, so a focused button under the mouse fills with inBk_.
    const QColor& bk = (hover_ || pressed_) ? inBk_ : (focused_ ? focusBk_ : outBk_);
    dc->fillRect(rect->ToQRect(), bk);
    return kDone;
}

uint32_t CImageButton::PaintBorder(QPainter* dc, WinRect* rect) {
    // With neither hover nor press no frame is drawn and the resting button is flat. Pressed puts
    // the shadow top-left to look sunken, and hover does the reverse.
    if (!drawBorder_) return kDone;
    if (pressed_) {
        Draw3dRect(dc, *rect, ui::GetSysColor(ui::COLOR_BTNSHADOW), ui::GetSysColor(ui::COLOR_BTNHIGHLIGHT));
    } else if (hover_) {
        Draw3dRect(dc, *rect, ui::GetSysColor(ui::COLOR_BTNHIGHLIGHT), ui::GetSysColor(ui::COLOR_BTNSHADOW));
    }
    return kDone;
}

uint32_t CImageButton::PaintIcon(QPainter* dc, bool hasCaption, const WinRect* item, WinRect* caption, bool pressed,
                                 bool disabled) {
    // In checkbox mode hover alone keeps the out icon; only a press or a check shows the in icon.
    const bool useIn = checkBox_ ? pressed : (pressed || hover_);
    const QImage& icon = (useIn || iconOut_.isNull()) ? iconIn_ : iconOut_;
    if (icon.isNull()) return kDone;
    const WinRect image = LayoutImage(hasCaption, *item, caption, pressed, icon.width(), icon.height());
    // Disabled draws two silhouettes: the highlight one pixel down and right, then the shadow on
    // top, giving an embossed shape instead of the icon's colours.
    if (disabled) {
        dc->drawImage(image.left + 1, image.top + 1, Silhouette(icon, ui::GetSysColor(ui::COLOR_BTNHIGHLIGHT)));
        dc->drawImage(image.left, image.top, Silhouette(icon, ui::GetSysColor(ui::COLOR_BTNSHADOW)));
    } else {
        dc->drawImage(image.left, image.top, icon);
    }
    return kDone;
}

uint32_t CImageButton::PaintCaption(QPainter* dc, const QString& text, const WinRect*, WinRect* caption, bool pressed,
                                    bool disabled) {
    // Shifts the caption rectangle itself, so the centring below starts from the pressed position.
    // The rectangle arrives already narrowed by PaintIcon when there is an icon.
    if (pressed && !checkBox_) caption->Offset(pressOffset_.x(), pressOffset_.y());
    const WinRect remembered = *caption;
    const int flags = Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignTop | Qt::TextShowMnemonic;
    // Measured as word-wrapped text keeps its left and top: the widest line, the lines' height.
    const QRect bound =
        dc->fontMetrics().boundingRect(QRect(0, 0, std::max(caption->Width(), 1), 1 << 20),
                                       Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, text);
    // The text's size is placed at the caption's top-left and then moved by half the spare space;
    // a 100x20 caption with 60x14 text moves by (20, 3).
    WinRect measured{caption->left, caption->top, caption->left + bound.width(), caption->top + bound.height()};
    measured.Offset((remembered.Width() - measured.Width()) / 2, (remembered.Height() - measured.Height()) / 2);
    if (disabled) {
        measured.Offset(1, 1);
        dc->setPen(ui::GetSysColor(ui::COLOR_BTNHIGHLIGHT));
        dc->drawText(measured.ToQRect(), flags, text);
        measured.Offset(-1, -1);
        dc->setPen(ui::GetSysColor(ui::COLOR_BTNSHADOW));
        dc->drawText(measured.ToQRect(), flags, text);
    } else {
        // Same precedence as the background: hover or press first, then focus, then out.
        dc->setPen((hover_ || pressed) ? inFg_ : (focused_ ? focusFg_ : outFg_));
        dc->drawText(measured.ToQRect(), flags, text);
    }
    return kDone;
}

void CImageButton::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    dc.setFont(font());
    // In checkbox mode a checked button paints as pressed even with the mouse up.
    pressed_ = checkBox_ ? (isDown() || check_ != 0) : isDown();
    focused_ = hasFocus();
    disabled_ = !isEnabled();
    const WinRect item = WinRect::From(rect());
    WinRect work = item;
    PaintBackground(&dc, &work);
    PaintBorder(&dc, &work);
    const QString caption = text();
    // captionRect starts as the whole item, and PaintIcon may narrow it before PaintCaption uses
    // what is left; that is why the icon step runs first.
    WinRect captionRect = item;
    if (!iconIn_.isNull()) PaintIcon(&dc, !caption.isEmpty(), &item, &captionRect, pressed_, disabled_);
    if (!caption.isEmpty()) PaintCaption(&dc, caption, &item, &captionRect, pressed_, disabled_);
}

void CImageButton::TrackHover(const QPoint& globalPos, bool leftHeld) {
    // A press that began elsewhere does not light the button.
    if (leftHeld && !hover_) return;
    QWidget* under = QApplication::widgetAt(globalPos);
    // widgetAt finds the topmost widget at the point, so a child or another window over the button
    // ends the hover. The button tests its own rectangle only when widgetAt finds none.
    const bool over = under ? under == this : rect().contains(mapFromGlobal(globalPos));
    if (!over) {
        EndHover();
        return;
    }
    // Repaints only on the change from not hovered to hovered.
    if (hover_) return;
    hover_ = true;
    update();
}

void CImageButton::enterEvent(QEnterEvent* event) {
    QPushButton::enterEvent(event);
    TrackHover(event->globalPosition().toPoint(), QGuiApplication::mouseButtons() & Qt::LeftButton);
}

void CImageButton::mouseMoveEvent(QMouseEvent* event) {
    QPushButton::mouseMoveEvent(event);
    TrackHover(event->globalPosition().toPoint(), event->buttons() & Qt::LeftButton);
}

void CImageButton::leaveEvent(QEvent* event) {
    QPushButton::leaveEvent(event);
    EndHover();
}

void CImageButton::EndHover() {
    // Repaints only when hover was on, so repeated calls from leave, focus and change events do no
    // work.
    if (!hover_) return;
    hover_ = false;
    update();
}

void CImageButton::focusInEvent(QFocusEvent* event) {
    QPushButton::focusInEvent(event);
    // A dialog makes its focused push button the default one while it has the focus.
    SetButtonStyle(ui::BS_DEFPUSHBUTTON);
}

void CImageButton::focusOutEvent(QFocusEvent* event) {
    QPushButton::focusOutEvent(event);
    // A button that was default from PreSubclassWindow keeps default_; any other drops back to a
    // plain push button.
    if (!templateDefault_) SetButtonStyle(ui::BS_PUSHBUTTON);
    // Read by changeEvent when EnabledChange reports the button disabled.
    if (!isEnabled()) lostFocusDisabled_ = true;
    EndHover();
}

void CImageButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) EndHover();
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        // Qt hands the focus to the next tab stop; with none, the parent takes it.
        if (lostFocusDisabled_ && !QApplication::focusWidget() && parentWidget()) parentWidget()->setFocus();
        // Cleared so a later disabling does not act on a stale focus loss.
        lostFocusDisabled_ = false;
        EndHover();
    }
}

void CImageButton::OnClicked() {
    // Taking focus runs focusInEvent, which makes this the default button. In checkbox mode the
    // check then flips between 0 and 1.
    setFocus(Qt::MouseFocusReason);
    if (checkBox_) {
        check_ = check_ ? 0 : 1;
        update();
    }
}

}  // namespace vc
