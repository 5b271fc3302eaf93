/*
 * Paints the image button's background through the visual-style wrapper when a themed one is set,
 * and otherwise falls back to the base's flat painting; in the themed case the theme's background
 * stands in for the border too. Each paint opens the theme data for the toolbar or button class,
 * draws part 1 in the state ThemeState picks from the button's flags, then closes the handle
 * again.
 */
#include "themedimagebutton.h"

#include "visualstylelib.h"

namespace vc {

CThemedImageButton::CThemedImageButton(QWidget* parent) : CImageButton(parent) { drawBorder_ = false; }

void CThemedImageButton::SetThemeLib(CVisualStyleLib* lib) {
    lib_ = lib;
    if (!lib || !lib->IsAppThemed()) drawBorder_ = true;
}

bool CThemedImageButton::IsThemed() const { return lib_ && lib_->IsAppThemed(); }

int CThemedImageButton::ThemeState(bool isDefault, bool toolbarLook, bool drawBorder, bool hover, bool pressed,
                                   bool disabled) {
    int state = 1;
    if (isDefault && (!toolbarLook || drawBorder)) state = 5;
    if (hover) state = 2;
    if (pressed) state = 3;
    if (disabled) state = 4;
    return state;
}

uint32_t CThemedImageButton::PaintBackground(QPainter* dc, ui::WinRect* rect) {
    if (!IsThemed()) return CImageButton::PaintBackground(dc, rect);
    HTHEME theme = lib_->OpenThemeData(this, toolbarLook_ ? QStringLiteral("TOOLBAR") : QStringLiteral("BUTTON"));
    // A null handle paints as unthemed, through the base, rather than drawing nothing.
    if (!theme) return CImageButton::PaintBackground(dc, rect);
    const int state = ThemeState(default_, toolbarLook_, drawBorder_, hover_, pressed_, disabled_);
    lib_->DrawThemeBackground(theme, this, dc, 1, state, rect->ToQRect(), nullptr);
    lib_->CloseThemeData(theme);
    return kDone;
}

uint32_t CThemedImageButton::PaintBorder(QPainter* dc, ui::WinRect* rect) {
    if (IsThemed()) return kDone;
    return CImageButton::PaintBorder(dc, rect);
}

}  // namespace vc
