// A button and a link in a real X server (run under xvfb-run): the pointer is moved by the
// server, and what is probed is what the server shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QScreen>
#include <QTest>
#include <QUrl>

#include "gui.h"
#include "imagebutton.h"
#include "linklabel.h"
#include "themedimagebutton.h"

using vc::CImageButton;
using vc::CLinkLabel;
using vc::CThemedImageButton;

namespace {

class UrlSink : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void Open(const QUrl& url) { opened << url; }
};

// The screen's pixels under a widget.
QImage OnScreen(QWidget* w) {
    const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

}  // namespace

TEST(X11, ButtonAndLinkOnARealServer) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, Qt::white);
    window.setPalette(pal);
    window.setGeometry(60, 60, 360, 200);

    auto* button = new CThemedImageButton(&window);
    button->setGeometry(20, 20, 120, 40);
    button->SetThemeLib(nullptr);  // the flat look with its frames
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    button->SetIcons(red, CImageButton::kGrayCopy);

    auto* link = new CLinkLabel(&window);
    QFont big(QStringLiteral("WenQuanYi Micro Hei"));
    big.setPixelSize(32);
    big.setBold(true);
    link->setFont(big);
    link->setGeometry(20, 100, 320, 50);
    link->setText(QStringLiteral("http://example.invalid/主页"));
    link->PreSubclassWindow();

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCursor::setPos(window.mapToGlobal(QPoint(340, 190)));
    QTest::qWait(200);

    // At rest: the grey out icon, no frame; the link in its colour.
    QImage shot = OnScreen(button);
    EXPECT_EQ(vctest::PixelAt(shot, 60, 20), QColor(76, 76, 76));
    EXPECT_EQ(vctest::PixelAt(shot, 60, 0), QColor(240, 240, 240));
    EXPECT_GT(vctest::CountColor(OnScreen(link), link->rect(), QColor(0, 0, 238)), 50);

    // The server moves the pointer onto the button: the red in icon and the raised frame.
    QCursor::setPos(button->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->IsHover(); }, 3000));
    QTest::qWait(100);
    shot = OnScreen(button);
    EXPECT_EQ(vctest::PixelAt(shot, 60, 20), QColor(255, 0, 0));
    EXPECT_EQ(vctest::PixelAt(shot, 60, 0), QColor(255, 255, 255));
    EXPECT_EQ(vctest::PixelAt(shot, 119, 20), QColor(160, 160, 160));

    // Onto the link: the hover colour; then a click opens it (into our handler) and it turns visited.
    QCursor::setPos(link->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return link->IsHover() && !button->IsHover(); }, 3000));
    QTest::qWait(100);
    EXPECT_GT(vctest::CountColor(OnScreen(link), link->rect(), QColor(255, 0, 0)), 50);
    UrlSink sink;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &sink, "Open");
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(10, 10));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    ASSERT_EQ(sink.opened.size(), 1);
    QCursor::setPos(window.mapToGlobal(QPoint(340, 190)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !link->IsHover(); }, 3000));
    QTest::qWait(100);
    EXPECT_GT(vctest::CountColor(OnScreen(link), link->rect(), QColor(85, 26, 139)), 50);
}

#include "x11_smoke_test.moc"
