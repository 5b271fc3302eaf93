/*
 * Draws push-button and toolbar-button backgrounds with a QStyle held through a guarded pointer.
 * OpenThemeData allocates a ThemeData for the first known class name, and CloseThemeData frees it.
 * DrawThemeBackground maps state ids to style flags and draws through that theme's own style
 * pointer. With no style, every call fails or returns null.
 */
#include "visualstylelib.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOption>

#include <cstdlib>
#include <cstring>

namespace vc {

struct ThemeData {
    // Guarded, so a style deleted after a theme was opened reads as null, and drawing then returns
    // E_FAIL instead of using it.
    QPointer<QStyle> style;
    bool toolbar;
};

namespace {

bool StylesSwitchedOff() {
    const char* env = std::getenv("VELLUMCAST_NO_VISUAL_STYLES");
    // Only the exact value "1" switches styles off; "0" or "yes" leaves them on.
    return env && std::strcmp(env, "1") == 0;
}

}  // namespace

CVisualStyleLib::CVisualStyleLib() : style_(StylesSwitchedOff() ? nullptr : QApplication::style()) {}

CVisualStyleLib::CVisualStyleLib(QStyle* style) : style_(style) {}

CVisualStyleLib::~CVisualStyleLib() = default;

bool CVisualStyleLib::IsAppThemed() { return !style_.isNull(); }

HTHEME CVisualStyleLib::OpenThemeData(QWidget*, const QString& classList) {
    if (!style_) return nullptr;
    // For example, "WINDOW; toolbar" skips the unknown name and opens a toolbar theme; case and
    // spaces around names don't matter.
    for (const QString& name : classList.split(QLatin1Char(';'))) {
        const QString cls = name.trimmed();
        if (cls.compare(QLatin1String("BUTTON"), Qt::CaseInsensitive) == 0) return new ThemeData{style_, false};
        if (cls.compare(QLatin1String("TOOLBAR"), Qt::CaseInsensitive) == 0) return new ThemeData{style_, true};
    }
    return nullptr;
}

HRESULT CVisualStyleLib::CloseThemeData(HTHEME theme) {
    if (!theme) return E_FAIL;
    delete theme;
    // The theme is freed even when the style is gone, but that case reports E_FAIL.
    return style_ ? S_OK : E_FAIL;
}

HRESULT CVisualStyleLib::DrawThemeBackground(HTHEME theme, QWidget* window, QPainter* dc, int partId, int stateId,
                                             const QRect& rect, const QRect* clip) {
    if (!style_ || !theme || !theme->style || !dc || partId != 1 || stateId < 1 || stateId > 5) return E_FAIL;
    // The parent's background needs no step of its own: a widget paints over its parent's pixels.
    dc->save();
    if (clip) dc->setClipRect(*clip, Qt::IntersectClip);
    QStyle::State state = QStyle::State_Enabled | QStyle::State_Raised;
    if (stateId == 2) state |= QStyle::State_MouseOver;
    if (stateId == 3) state = QStyle::State_Enabled | QStyle::State_Sunken;
    if (stateId == 4) state = QStyle::State_Raised;
    QPalette palette = window ? window->palette() : QApplication::palette();
    // Fusion draws no hover of its own on buttons: the hot state takes a light blue face.
    if (stateId == 2) palette.setColor(QPalette::Button, QColor(190, 228, 250));
    if (theme->toolbar) {
        QStyleOptionToolButton opt;
        opt.rect = rect;
        opt.palette = palette;
        opt.state = state | QStyle::State_AutoRaise;
        if (stateId == 5) opt.state |= QStyle::State_On | QStyle::State_Sunken;
        theme->style->drawPrimitive(QStyle::PE_PanelButtonTool, &opt, dc, window);
    } else {
        QStyleOptionButton opt;
        opt.rect = rect;
        opt.palette = palette;
        opt.state = state;
        if (stateId == 5) opt.features |= QStyleOptionButton::DefaultButton;
        theme->style->drawControl(QStyle::CE_PushButtonBevel, &opt, dc, window);
    }
    dc->restore();
    return S_OK;
}

}  // namespace vc
