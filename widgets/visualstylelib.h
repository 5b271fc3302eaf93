// The few drawing entries of the desktop's visual styles, over the application's QStyle. With
// no style (the "library missing" mode: a null style, or VELLUMCAST_NO_VISUAL_STYLES=1 for the
// default constructor) every call returns its fall-back and draws nothing.
#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QStyle>

#include <cstdint>

class QPainter;
class QWidget;

namespace vc {

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

struct ThemeData;
using HTHEME = ThemeData*;

class CVisualStyleLib {
public:
    // The application's style, unless VELLUMCAST_NO_VISUAL_STYLES is "1".
    CVisualStyleLib();
    // nullptr: the library is missing.
    explicit CVisualStyleLib(QStyle* style);
    virtual ~CVisualStyleLib();
    CVisualStyleLib(const CVisualStyleLib&) = delete;
    CVisualStyleLib& operator=(const CVisualStyleLib&) = delete;

    // A theme for the class list ("BUTTON" or "TOOLBAR"; the first one known of a ';' list), or
    // NULL. The caller closes it.
    HTHEME OpenThemeData(QWidget* window, const QString& classList);
    HRESULT CloseThemeData(HTHEME theme);
    // Theme part id 1 (the push button of "BUTTON", the button of "TOOLBAR") in states
    // 1 normal, 2 hot, 3 pressed, 4 disabled, 5 default (checked, for "TOOLBAR"). The parent's
    // background shows through the part's transparent pixels. E_FAIL for a NULL theme, no library
    // or another part.
    HRESULT DrawThemeBackground(HTHEME theme, QWidget* window, QPainter* dc, int partId, int stateId, const QRect& rect,
                                const QRect* clip);
    bool IsAppThemed();

private:
    QPointer<QStyle> style_;
};

}  // namespace vc
