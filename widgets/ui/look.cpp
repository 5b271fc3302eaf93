#include "ui/look.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QStyleFactory>
#include <QTranslator>

#include "ui/winstyle.h"

namespace vc::ui {

namespace {

// Windows 7's classic system colours.
struct SysColorEntry {
    int index;
    QRgb rgb;
};
constexpr SysColorEntry kSysColors[] = {
    {COLOR_WINDOW, qRgb(255, 255, 255)},
    {COLOR_WINDOWTEXT, qRgb(0, 0, 0)},
    {COLOR_HIGHLIGHT, qRgb(51, 153, 255)},
    {COLOR_HIGHLIGHTTEXT, qRgb(255, 255, 255)},
    {COLOR_BTNFACE, qRgb(240, 240, 240)},
    {COLOR_BTNSHADOW, qRgb(160, 160, 160)},
    {COLOR_GRAYTEXT, qRgb(109, 109, 109)},
    {COLOR_BTNTEXT, qRgb(0, 0, 0)},
    {COLOR_BTNHIGHLIGHT, qRgb(255, 255, 255)},
    {COLOR_3DDKSHADOW, qRgb(105, 105, 105)},
    {COLOR_3DLIGHT, qRgb(227, 227, 227)},
};

}  // namespace

QColor GetSysColor(int index) {
    for (const auto& e : kSysColors) {
        if (e.index == index) return QColor(e.rgb);
    }
    return QColor(Qt::black);
}

QPalette SystemPalette() {
    QPalette pal;
    auto set = [&pal](QPalette::ColorRole role, int index) { pal.setColor(role, GetSysColor(index)); };
    set(QPalette::Window, COLOR_3DFACE);
    set(QPalette::WindowText, COLOR_WINDOWTEXT);
    set(QPalette::Base, COLOR_WINDOW);
    set(QPalette::AlternateBase, COLOR_3DFACE);
    set(QPalette::Text, COLOR_WINDOWTEXT);
    set(QPalette::Button, COLOR_BTNFACE);
    set(QPalette::ButtonText, COLOR_BTNTEXT);
    set(QPalette::Light, COLOR_BTNHIGHLIGHT);
    set(QPalette::Midlight, COLOR_3DLIGHT);
    set(QPalette::Mid, COLOR_BTNSHADOW);
    set(QPalette::Dark, COLOR_BTNSHADOW);
    set(QPalette::Shadow, COLOR_3DDKSHADOW);
    set(QPalette::Highlight, COLOR_HIGHLIGHT);
    set(QPalette::HighlightedText, COLOR_HIGHLIGHTTEXT);
    set(QPalette::BrightText, COLOR_BTNHIGHLIGHT);
    pal.setColor(QPalette::ToolTipBase, QColor(255, 255, 225));
    pal.setColor(QPalette::ToolTipText, Qt::black);
    pal.setColor(QPalette::PlaceholderText, GetSysColor(COLOR_GRAYTEXT));
    pal.setColor(QPalette::Link, QColor(0, 102, 204));
    pal.setColor(QPalette::LinkVisited, QColor(85, 26, 139));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        pal.setColor(QPalette::Disabled, role, GetSysColor(COLOR_GRAYTEXT));
    }
    // A selection looks the same with and without focus.
    pal.setColor(QPalette::Inactive, QPalette::Highlight, GetSysColor(COLOR_HIGHLIGHT));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, GetSysColor(COLOR_HIGHLIGHTTEXT));
    return pal;
}

QFont DialogFont() {
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), {QStringLiteral("WenQuanYi Micro Hei")});
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    return font;
}

void PrepareApplication() {
    QApplication::setDesktopSettingsAware(false);
}

bool InstallLook(QApplication& app) {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(SystemPalette());
    QApplication::setFont(DialogFont());
    auto* translator = new QTranslator(&app);
    bool loaded = translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (loaded) {
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator;
    }
    return loaded;
}

QString ResourceImagePath(int id) {
    return QStringLiteral(":/res/%1.png").arg(id);
}

QPixmap LoadResourcePixmap(int id) {
    return QPixmap(ResourceImagePath(id));
}

}  // namespace vc::ui
