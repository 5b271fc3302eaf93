// main() of the GUI test executables.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QWidget>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "guitest.h"
#include "ui/look.h"

namespace guitest {

QImage Grab(QWidget* widget) {
    // Converting to RGB32 gives every grab the same pixel layout, so pixel reads and color counts
    // do not depend on the widget's backing store format.
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QColor PixelAt(const QImage& image, int x, int y) {
    // Returns the pixel as an RGB-spec color so that it compares equal to QColor values built from
    // red, green and blue.
    return QColor(image.pixel(x, y)).toRgb();
}

int CountColor(const QImage& image, const QRect& area, QColor color) {
    int n = 0;
    // Clipping to the image keeps every pixel() call in bounds; an area wholly outside the image
    // gives an empty rectangle and a count of 0.
    const QRect r = area.intersected(image.rect());
    // Both sides are masked to the low 24 bits so the alpha byte never decides a match.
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
    // Bounds are inclusive, and a pixel counts only when red, green and blue all lie in [low,
    // high].
    auto in = [&](int v) { return v >= low && v <= high; };
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (in(qRed(p)) && in(qGreen(p)) && in(qBlue(p))) ++n;
        }
    }
    return n;
}

int CountDark(const QImage& image, const QRect& area) {
    // Dark means every channel at most 127: (127, 0, 0) counts, (128, 0, 0) does not.
    return CountBetween(image, area, 0, 127);
}

QString ScratchDir(const QString& name) {
    QString path = QDir::homePath() + QStringLiteral("/scratch/") + name;
    // mkpath also creates missing parents and succeeds on an existing folder; its result is not
    // checked.
    QDir().mkpath(path);
    return path;
}

}  // namespace guitest

std::string ToString(const QColor& color) {
    return std::to_string(color.red()) + "," + std::to_string(color.green()) + "," + std::to_string(color.blue());
}

int main(int argc, char** argv) {
    // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array
    // rather than a pointer to a literal.
    char pattern[] = "/tmp/vc-gui-XXXXXX";
    const char* root = ::mkdtemp(pattern);
    // RUN_ALL_TESTS returns only 0 or 1, so 2 marks that the private home folder could not be
    // made.
    if (!root) return 2;
    const std::string home = root;
    for (const char* sub : {"/config", "/data", "/cache", "/runtime"}) ::mkdir((home + sub).c_str(), 0700);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::unsetenv("QT_QPA_PLATFORMTHEME");
    ::unsetenv("QT_STYLE_OVERRIDE");
    ::setenv("QT_SCALE_FACTOR", "1", 1);

    ::testing::InitGoogleTest(&argc, argv);
    vc::ui::PrepareApplication();
    int qtArgc = 1;  // Qt's own options never come from the test's command line
    // QApplication receives only argv[0], so no test option reaches Qt's own parser.
    QApplication app(qtArgc, argv);
    vc::ui::InstallLook(app);
    int rc = RUN_ALL_TESTS();
    // This overload throws std::filesystem::filesystem_error on failure, which would end the
    // process before rc is returned.
    std::filesystem::remove_all(home);
    return rc;
}
