// main() of the GUI test executables.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QWidget>

#include <cstdlib>
#include <string>

#include "files.h"
#include "gui.h"
#include "ui/look.h"

namespace vctest {

// Converting to RGB32 makes every pixel an opaque 0xFFRRGGBB value, so the counting helpers below
// can mask or compare channels directly.
QImage Grab(QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

QColor PixelAt(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)).toRgb(); }

int CountColor(const QImage& image, const QRect& area, QColor color) {
    int n = 0;
    // The area is clipped to the image first, so an area partly or wholly outside counts only what
    // lies inside, down to 0.
    const QRect r = area.intersected(image.rect());
    // Masking both sides with 0xFFFFFF drops alpha, so a colour matches on red, green and blue
    // alone.
    const QRgb want = color.rgb() & 0xFFFFFF;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if ((image.pixel(x, y) & 0xFFFFFF) == want) ++n;
        }
    }
    return n;
}

int CountBetween(const QImage& image, const QRect& area, int low, int high) {
    int n = 0;
    const QRect r = area.intersected(image.rect());
    // Both bounds are inclusive, so CountDark's 0..127 leaves a channel at 128 not dark.
    auto in = [&](int v) { return v >= low && v <= high; };
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (in(qRed(p)) && in(qGreen(p)) && in(qBlue(p))) ++n;
        }
    }
    return n;
}

int CountDark(const QImage& image, const QRect& area) { return CountBetween(image, area, 0, 127); }

QString HomeFolder(const QString& name) {
    QString path = QDir::homePath() + QStringLiteral("/scratch/") + name;
    // mkpath also makes missing parents and leaves an existing folder as it is.
    QDir().mkpath(path);
    return path;
}

}  // namespace vctest

std::string ToString(const QColor& color) {
    return std::to_string(color.red()) + "," + std::to_string(color.green()) + "," + std::to_string(color.blue());
}

void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

int main(int argc, char** argv) {
    // The scratch home is made before anything else and lives until main returns, covering the
    // whole run.
    vctest::ScratchHome home;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::unsetenv("QT_QPA_PLATFORMTHEME");
    ::unsetenv("QT_STYLE_OVERRIDE");
    ::setenv("QT_SCALE_FACTOR", "1", 1);

    ::testing::InitGoogleTest(&argc, argv);
    vc::ui::PrepareApplication();
    // With a count of 1, Qt sees only argv[0]. InitGoogleTest has already removed its own flags
    // above.
    int qtArgc = 1;  // Qt's own options never come from the test's command line
    QApplication app(qtArgc, argv);
    // The look is installed on the finished QApplication, after PrepareApplication ran before it
    // existed.
    vc::ui::InstallLook(app);
    return RUN_ALL_TESTS();
}
