// The program's one look: the Fusion style with a fixed palette of the Windows system colours,
// the dialog font (Tahoma 8 pt, 11 pixels, drawn with WenQuanYi Micro Hei) and Qt's Simplified
// Chinese texts for the standard buttons ("确定", "取消", "是(Y)", "否(N)"). Nothing of the
// desktop's theme reaches the pixels.
//
//     vc::ui::PrepareApplication();          // before the QApplication exists
//     QApplication app(argc, argv);
//     vc::ui::InstallLook(app);
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPixmap>
#include <QString>

class QApplication;

namespace vc::ui {

// Keeps the desktop's fonts and colours away; call before constructing the application.
void PrepareApplication();
// Locale (zh_CN, the default of every QLocale()), style, palette, font and translations. Returns false when the Chinese
// translations are missing (the standard buttons then read in English); everything else is applied anyway.
bool InstallLook(QApplication& app);

// The dialog font: family "Tahoma" at pixel size 11, substituted by WenQuanYi Micro Hei.
QFont DialogFont();
// The fixed palette (the same in every colour group but the disabled texts).
QPalette SystemPalette();
// A system colour by its COLOR_ id (winstyle.h); black for an unknown id.
QColor GetSysColor(int index);

// The program's images by resource id: ":/res/<id>.png" of the executable's resources.
QString ResourceImagePath(int id);
// A null pixmap when there is no such image.
QPixmap LoadResourcePixmap(int id);

}  // namespace vc::ui
