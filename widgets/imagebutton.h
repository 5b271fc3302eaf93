// An owner-drawn flat push button with an icon beside, above or right of its caption, a hover
// light, a pressed shift, and a two-state checkbox mode. Painting goes through five virtual steps
// (background, border, icon, caption) so that a derived button can replace the background and
// border.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPushButton>

#include <cstdint>

#include "ui/winstyle.h"

class QPainter;

namespace vc {

class CImageButton : public QPushButton {
    Q_OBJECT
public:
    // Setter results.
    static constexpr uint32_t kDone = 0;
    static constexpr uint32_t kBadIcon = 1;        // an icon that cannot be used
    static constexpr uint32_t kBadAlign = 4;       // alignment above 3
    static constexpr uint32_t kBadPressStyle = 6;  // pressed style other than 0 or 1
    // Out icon arguments asking for a copy of the in icon.
    static constexpr int kGrayCopy = -2;
    static constexpr int kDimCopy = -3;
    // Image alignments.
    static constexpr uint8_t kAlignLeft = 0, kAlignAbove = 1, kAlignRight = 2, kAlignOverlap = 3;

    explicit CImageButton(QWidget* parent = nullptr);
    ~CImageButton() override;

    // Attaches to a button built from a table: style bit 0x02 turns on checkbox mode,
    // BS_DEFPUSHBUTTON makes the button the default one; the button is owner-drawn from then on.
    void PreSubclassWindow();

    // Icons of the program's resources by id (a size of 0 keeps the image's own); idOut 0 none,
    // kGrayCopy / kDimCopy a copy of the in icon, else another resource. An id that does not load
    // leaves the button without images, with result kDone.
    uint32_t LoadIcons(int idIn, int idOut);
    uint32_t LoadIconsEx(int idIn, int cxIn, int cyIn, int idOut, int cxOut, int cyOut);
    // in: shown when hovered or pressed (and in every state without an out icon); a null in
    // clears both. out: null for none.
    uint32_t SetIcons(const QImage& in, const QImage& out);
    // outCopy: 0 none, kGrayCopy or kDimCopy.
    uint32_t SetIcons(const QImage& in, int outCopy);

    uint32_t SetImageAlign(uint8_t align, bool repaint);
    // 0: image and caption shift by (1, 1) while pressed; 1: by (0, 2).
    uint32_t SetPressShift(uint8_t style, bool repaint);
    // Checkbox mode only: 1 for any non-zero check.
    uint32_t SetChecked(int check, bool repaint);
    int IsChecked() const { return check_; }
    // The three colour pairs back to the button face and button text.
    uint32_t ResetColors(bool repaint);

    // The button-style message: BS_DEFPUSHBUTTON sets default, BS_PUSHBUTTON clears it, other
    // types leave it; the button stays owner-drawn.
    void SetButtonStyle(uint32_t style, bool redraw = true);
    // The check messages: BST_CHECKED (1) and BST_INDETERMINATE (2) check, anything else clears.
    void SetCheck(int state);
    int GetCheck() const { return IsChecked(); }

    bool IsDefault() const { return default_; }
    bool IsCheckBoxMode() const { return checkBox_; }
    bool IsHover() const { return hover_; }
    uint8_t GetImageAlign() const { return align_; }
    QPoint GetPressOffset() const { return pressOffset_; }
    const QImage& GetInIcon() const { return iconIn_; }
    const QImage& GetOutIcon() const { return iconOut_; }

    // Image rectangle of a w x h image by the layout table, with the caption rectangle adjusted;
    // shifted by the pressed offset when pressed outside checkbox mode.
    ui::WinRect LayoutImage(bool hasCaption, const ui::WinRect& item, ui::WinRect* caption, bool pressed, int w,
                            int h) const;

    // Grey copy: g = trunc(G * 0.587 + B * 0.114 + R * 0.299); black stays black; alpha kept.
    static QImage MakeGrayIcon(const QImage& icon);
    // Darker copy: every channel v - v * 0.25, truncated.
    static QImage MakeDimIcon(const QImage& icon);
    // Each channel v to trunc(v - v * fraction); unchanged for a fraction <= 0 or > 1.
    static QRgb DimColor(QRgb color, double fraction);

protected:
    // The painting steps, in this order; each returns 0.
    virtual uint32_t PaintBackground(QPainter* dc, ui::WinRect* rect);
    virtual uint32_t PaintBorder(QPainter* dc, ui::WinRect* rect);
    virtual uint32_t PaintIcon(QPainter* dc, bool hasCaption, const ui::WinRect* item, ui::WinRect* caption,
                               bool pressed, bool disabled);
    virtual uint32_t PaintCaption(QPainter* dc, const QString& text, const ui::WinRect* item, ui::WinRect* caption,
                                  bool pressed, bool disabled);

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

    void EndHover();

    // State as of the last paint.
    bool pressed_ = false;
    bool focused_ = false;
    bool disabled_ = false;
    bool hover_ = false;
    bool default_ = false;
    bool checkBox_ = false;
    bool drawBorder_ = true;  // the hover and pressed frames

private:
    void OnClicked();
    void TrackHover(const QPoint& globalPos, bool leftHeld);
    void FreeImages();
    static void Draw3dRect(QPainter* dc, const ui::WinRect& rect, const QColor& topLeft, const QColor& bottomRight);

    QPoint margin_{3, 3};
    QPoint pressOffset_{1, 1};
    uint8_t align_ = kAlignLeft;
    int check_ = 0;
    bool templateDefault_ = false;
    bool lostFocusDisabled_ = false;
    QColor inBk_, inFg_, outBk_, outFg_, focusBk_, focusFg_;
    QImage iconIn_, iconOut_;
};

}  // namespace vc
