// Shared helpers of the widget and window tests. guitest_main.cpp gives every test process a
// fresh HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR, the offscreen platform unless
// one is set, and a QApplication with the program's look.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <string>

class QWidget;

namespace guitest {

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
// A fresh folder under the test's home, removed with the process's home; ends without '/'.
QString ScratchDir(const QString& name);

}  // namespace guitest

// "r,g,b" of a colour, for readable failures.
std::string ToString(const QColor& color);
