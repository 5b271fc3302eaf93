// The icon button with its background drawn by the visual styles: a themed push button in the
// states normal, hot, pressed, disabled and default, under the base's icon and caption. Without
// visual styles it is the base's flat button with a raised frame on hover and a sunken one
// while pressed.
#pragma once

#include "imagebutton.h"

namespace vc {

class CVisualStyleLib;

class CThemedImageButton : public CImageButton {
    Q_OBJECT
public:
    explicit CThemedImageButton(QWidget* parent = nullptr);

    // Borrows the wrapper (it must outlive the button's painting). A NULL or unthemed wrapper
    // turns on the hover and pressed frames, for good.
    void SetThemeLib(CVisualStyleLib* lib);
    // A library is set and it is themed, asked at every paint.
    bool IsThemed() const;

    // The theme state: 1 normal; 5 when default (for the toolbar look only with draw border);
    // then 2 hovered, 3 pressed, 4 disabled, each overriding the ones before.
    static int ThemeState(bool isDefault, bool toolbarLook, bool drawBorder, bool hover, bool pressed, bool disabled);

protected:
    uint32_t PaintBackground(QPainter* dc, ui::WinRect* rect) override;
    uint32_t PaintBorder(QPainter* dc, ui::WinRect* rect) override;

private:
    CVisualStyleLib* lib_ = nullptr;
    bool toolbarLook_ = false;
};

}  // namespace vc
