/*
 * Builds the program's fixed look from one table of colour values. GetSysColor looks ids up in
 * that table, and SystemPalette maps palette roles onto those colours for every colour group.
 * InstallLook sets the locale, Fusion style, palette, dialog font and Qt's zh_CN translations on
 * the application. PrepareApplication must run before the QApplication exists, so the desktop's
 * settings never seed it.
 */
#include "ui/look.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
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
// Searched linearly by GetSysColor; an id absent here yields black, while COLOR_3DFACE is found
// because it equals COLOR_BTNFACE.
constexpr SysColorEntry kSysColors[] = {
    {COLOR_WINDOW, qRgb(255, 255, 255)},       {COLOR_WINDOWTEXT, qRgb(0, 0, 0)},
    {COLOR_HIGHLIGHT, qRgb(51, 153, 255)},     {COLOR_HIGHLIGHTTEXT, qRgb(255, 255, 255)},
    {COLOR_BTNFACE, qRgb(240, 240, 240)},      {COLOR_BTNSHADOW, qRgb(160, 160, 160)},
    {COLOR_GRAYTEXT, qRgb(109, 109, 109)},     {COLOR_BTNTEXT, qRgb(0, 0, 0)},
    {COLOR_BTNHIGHLIGHT, qRgb(255, 255, 255)}, {COLOR_3DDKSHADOW, qRgb(105, 105, 105)},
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
    const struct {
        QPalette::ColorRole role;
        QColor colour;
    } roles[] = {
        {QPalette::Window, GetSysColor(COLOR_3DFACE)},
        {QPalette::WindowText, GetSysColor(COLOR_WINDOWTEXT)},
        {QPalette::Base, GetSysColor(COLOR_WINDOW)},
        {QPalette::AlternateBase, GetSysColor(COLOR_3DFACE)},
        {QPalette::Text, GetSysColor(COLOR_WINDOWTEXT)},
        {QPalette::Button, GetSysColor(COLOR_BTNFACE)},
        {QPalette::ButtonText, GetSysColor(COLOR_BTNTEXT)},
        {QPalette::Light, GetSysColor(COLOR_BTNHIGHLIGHT)},
        {QPalette::Midlight, GetSysColor(COLOR_3DLIGHT)},
        {QPalette::Mid, GetSysColor(COLOR_BTNSHADOW)},
        {QPalette::Dark, GetSysColor(COLOR_BTNSHADOW)},
        {QPalette::Shadow, GetSysColor(COLOR_3DDKSHADOW)},
        {QPalette::Highlight, GetSysColor(COLOR_HIGHLIGHT)},
        {QPalette::HighlightedText, GetSysColor(COLOR_HIGHLIGHTTEXT)},
        {QPalette::BrightText, GetSysColor(COLOR_BTNHIGHLIGHT)},
        {QPalette::ToolTipBase, QColor(255, 255, 225)},
        {QPalette::ToolTipText, Qt::black},
        {QPalette::PlaceholderText, GetSysColor(COLOR_GRAYTEXT)},
        {QPalette::Link, QColor(0, 102, 204)},
        {QPalette::LinkVisited, QColor(85, 26, 139)},
    };
    // Every role of every group is set here, so none is left to the platform's or the style's
    // palette: an inactive window looks like an active one (a selection too), and a disabled
    // control's texts are grey in either.
    QPalette pal;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (const auto& r : roles) pal.setColor(group, r.role, r.colour);
    }
    // This runs after the loop, so only the disabled group's three text roles differ; the disabled
    // Button, Base and the other roles keep the active colours.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(QPalette::Disabled, role, GetSysColor(COLOR_GRAYTEXT));
    return pal;
}

QFont DialogFont() {
    // Registered before the font is made, so a system without the named family draws with the
    // substitute; the pixel size keeps the text the same height whatever the screen's DPI.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), {QStringLiteral("WenQuanYi Micro Hei")});
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    return font;
}

void PrepareApplication() { QApplication::setDesktopSettingsAware(false); }

bool InstallLook(QApplication& app) {
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(SystemPalette());
    QApplication::setFont(DialogFont());
    // Parented to the application, so an installed translator lives as long as the application
    // does. One that failed to load is deleted at once, and the false result tells the caller the
    // standard buttons will read in English.
    auto* translator = new QTranslator(&app);
    bool loaded = translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (loaded) {
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator;
    }
    return loaded;
}

// Only builds the path: id 130 gives ":/res/130.png" whether or not such a resource exists.
QString ResourceImagePath(int id) { return QStringLiteral(":/res/%1.png").arg(id); }

QPixmap LoadResourcePixmap(int id) { return QPixmap(ResourceImagePath(id)); }

}  // namespace vc::ui
