// Helpers of the widget and window tests (library vc_testsupport_gui). Its main (gui_main.cpp)
// gives every test process a scratch home (vctest::ScratchHome), the offscreen platform unless
// one is set, and a QApplication with the program's look.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <ostream>
#include <string>

class QWidget;

namespace vctest {

// The widget as it paints itself now (device pixels = logical pixels in the tests).
QImage Grab(QWidget* widget);
// The colour at a pixel, alpha ignored.
QColor PixelAt(const QImage& image, int x, int y);
// How many pixels of the area have exactly that colour (alpha ignored).
int CountColor(const QImage& image, const QRect& area, QColor color);
// How many pixels of the area are dark (every channel below 128): text, lines.
int CountDark(const QImage& image, const QRect& area);
// How many pixels of the area have every channel within [low, high].
int CountBetween(const QImage& image, const QRect& area, int low, int high);
// A folder of that name in the test process's scratch home (made when missing), removed with
// the home; ends without '/'.
QString HomeFolder(const QString& name);

}  // namespace vctest

// "r,g,b" of a colour, for readable failures.
std::string ToString(const QColor& color);
// Texts in failures as text.
void PrintTo(const QString& text, std::ostream* os);
