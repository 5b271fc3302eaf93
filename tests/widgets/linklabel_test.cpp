// The hyperlink label: colours, underline modes, sizing, and opening addresses without a shell.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QTest>
#include <QUrl>

#include <cstdlib>

#include "gui.h"
#include "linklabel.h"
#include "ui/winstyle.h"

using vc::CLinkLabel;
using vc::OpenLink;
using namespace vc::ui;

namespace {

// Takes the URLs the desktop would open, per scheme, for the life of the object.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Registers this object as the QDesktopServices handler for each scheme.
    // QDesktopServices::openUrl then calls the Open slot, looked up by name, instead of the
    // system.
    explicit UrlRecorder(std::initializer_list<const char*> schemes) {
        for (const char* s : schemes) {
            schemes_ << QString::fromLatin1(s);
            QDesktopServices::setUrlHandler(schemes_.last(), this, "Open");
        }
    }
    // The handlers are removed again, so later tests open URLs the normal way.
    ~UrlRecorder() override {
        for (const QString& s : schemes_) QDesktopServices::unsetUrlHandler(s);
    }
    // URLs in the order they were opened.
    QList<QUrl> opened;

public slots:
    void Open(const QUrl& url) { opened << url; }

private:
    QStringList schemes_;
};

// PATH limited to a folder of our own, restored afterwards: no real xdg-open can start.
class StubPath {
public:
    // counter_ gives each StubPath its own folder (stubs0, stubs1, …). PATH then holds only that
    // folder, so commands are found nowhere else.
    StubPath() : dir_(vctest::HomeFolder(QStringLiteral("stubs%1").arg(counter_++))), old_(qgetenv("PATH")) {
        qputenv("PATH", dir_.toLocal8Bit());
    }
    ~StubPath() { qputenv("PATH", old_); }
    // An xdg-open that writes its argument count and arguments, one a line, to a file.
    QString AddRecordingXdgOpen() {
        // The script first writes to "%1.tmp" and then renames it to the log. The log therefore
        // appears only once it is complete, which lets a test wait just for its existence.
        const QString log = dir_ + QStringLiteral("/args.txt");
        QFile f(dir_ + QStringLiteral("/xdg-open"));
        f.open(QIODevice::WriteOnly);
        f.write(
            QStringLiteral("#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '%1.tmp'\n"
                           "/bin/mv '%1.tmp' '%1'\n")
                .arg(log)
                .toLocal8Bit());
        f.close();
        // Owner execute permission is needed for the script to run when found through PATH.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return log;
    }
    const QString& Dir() const { return dir_; }

private:
    static inline int counter_ = 0;
    QString dir_;
    QByteArray old_;
};

// A label on a white window, in a large bold font so that strokes cover whole pixels.
class LinkTest : public ::testing::Test {
protected:
    // The text is set before PreSubclassWindow so the label takes it as its address. The pointer
    // is parked at the window's far corner so no test starts with the link hovered.
    void SetUp() override {
        window.resize(500, 200);
        link = new CLinkLabel(&window);
        QFont big(QStringLiteral("WenQuanYi Micro Hei"));
        big.setPixelSize(36);
        big.setBold(true);
        link->setFont(big);
        link->setGeometry(20, 20, 400, 60);
        link->setText(QStringLiteral("http://example.invalid/主页"));
        link->PreSubclassWindow();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::mouseMove(&window, QPoint(480, 180));
    }
    // Counts the pixels of exactly colour c over the whole label.
    int Pixels(QColor c) { return vctest::CountColor(vctest::Grab(link), link->rect(), c); }

    QWidget window;
    CLinkLabel* link = nullptr;
};

}  // namespace

TEST_F(LinkTest, AttachTakesTheTextAsAddressAndShowsTheLinkColour) {
    EXPECT_EQ(link->GetLinkTarget(), QStringLiteral("http://example.invalid/主页"));
    EXPECT_EQ(link->toolTip(), link->GetLinkTarget());
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(WindowStyle(link) & SS_NOTIFY);
    EXPECT_FALSE(link->font().underline());
    // (0, 0, 238) is the colour drawn when not visited and not hovered; the hover colour, red,
    // must not appear.
    EXPECT_GT(Pixels(QColor(0, 0, 238)), 50);
    EXPECT_EQ(Pixels(QColor(255, 0, 0)), 0);
    EXPECT_EQ(vctest::PixelAt(vctest::Grab(link), 0, 0), QColor(255, 255, 255));

    // An empty text takes the address.
    CLinkLabel bare(&window);
    bare.SetLinkTarget(QStringLiteral("mailto:support@example.invalid"));
    bare.PreSubclassWindow();
    EXPECT_EQ(bare.text(), QStringLiteral("mailto:support@example.invalid"));
}

TEST_F(LinkTest, HoverColourAndUnderlineComeAndGo) {
    const int plain = Pixels(QColor(0, 0, 238));
    QTest::mouseMove(link, QPoint(20, 20));
    EXPECT_TRUE(link->IsHover());
    EXPECT_TRUE(link->font().underline());
    const int hovered = Pixels(QColor(255, 0, 0));
    // The underline must add more than half the label's width in red pixels. For a 400-pixel
    // label, at least 200 pixels beyond the text's own count.
    EXPECT_GT(hovered, plain + link->width() / 2);  // the text and a solid underline
    EXPECT_EQ(Pixels(QColor(0, 0, 238)), 0);

    QTest::mouseMove(&window, QPoint(480, 180));
    // Leaving the hover state is noticed after the move, so the test waits up to one second for
    // it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !link->IsHover(); }, 1000));
    EXPECT_FALSE(link->font().underline());
    EXPECT_EQ(Pixels(QColor(255, 0, 0)), 0);
    EXPECT_GT(Pixels(QColor(0, 0, 238)), 50);
}

// Mode 1 keeps the underline even after hover ends, and mode 0 removes it even during hover.
// Without a mode set, the underline appears only during hover.
TEST_F(LinkTest, UnderlineModes) {
    link->SetUnderlineMode(1);
    EXPECT_TRUE(link->font().underline());
    QTest::mouseMove(link, QPoint(20, 20));
    QTest::mouseMove(&window, QPoint(480, 180));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !link->IsHover(); }, 1000));
    EXPECT_TRUE(link->font().underline());

    link->SetUnderlineMode(0);
    EXPECT_FALSE(link->font().underline());
    QTest::mouseMove(link, QPoint(20, 20));
    EXPECT_TRUE(link->IsHover());
    EXPECT_FALSE(link->font().underline());
}

TEST_F(LinkTest, ClickOpensTheAddressAndMarksVisited) {
    UrlRecorder urls({"http"});
    int parentPresses = 0;
    // Counts the mouse presses that reach the window, to show that the label keeps its click to
    // itself.
    struct PressSpy : QObject {
        int* n;
        explicit PressSpy(int* count) : n(count) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::MouseButtonPress) ++*n;
            return false;
        }
    } spy(&parentPresses);
    window.installEventFilter(&spy);
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_EQ(urls.opened.size(), 1);
    EXPECT_EQ(urls.opened[0], QUrl(QStringLiteral("http://example.invalid/主页")));
    EXPECT_TRUE(link->IsVisited());
    EXPECT_EQ(parentPresses, 0);
    QTest::mouseMove(&window, QPoint(480, 180));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !link->IsHover(); }, 1000));
    // (85, 26, 139) is the visited colour; it shows only after hover ends and the hover colour is
    // gone.
    EXPECT_GT(Pixels(QColor(85, 26, 139)), 50);
}

TEST_F(LinkTest, EmptyAddressCountsAsSuccess) {
    EXPECT_EQ(OpenLink(QString()), 36);
    CLinkLabel empty(&window);
    empty.setGeometry(20, 100, 100, 20);
    empty.PreSubclassWindow();
    empty.show();
    QTest::mouseClick(&empty, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(empty.IsVisited());
}

namespace {

// Records every code passed to OnOpenFailed instead of reacting to it.
class FailRecorder : public CLinkLabel {
public:
    using CLinkLabel::CLinkLabel;
    QList<int> failures;

protected:
    void OnOpenFailed(int code) override { failures << code; }
};

}  // namespace

TEST_F(LinkTest, NothingToOpenWithFailsAndStaysUnvisited) {
    StubPath path;  // no xdg-open, and offscreen there is no desktop handler
    FailRecorder label(&window);
    label.setText(QStringLiteral("http://example.invalid/"));
    label.PreSubclassWindow();
    label.show();
    // The label is marked visited first, so the test shows that a failed open clears the mark.
    label.MarkVisited(true);
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(label.IsVisited());
    // Exactly one failure is reported, with code 2. OpenLink also returns 2 for "--manual" below.
    EXPECT_EQ(label.failures, QList<int>{2});
}

TEST(OpenLink, ShellCharactersReachTheHandlerAsOneAddress) {
    const QString marker = vctest::HomeFolder(QStringLiteral("marks")) + QStringLiteral("/PWNED");
    // The address holds ';', backticks, "$(…)", '|', '&' and quotes. If any of them were run by a
    // shell, the marker file would appear.
    const QString address =
        QStringLiteral("http://example.invalid/a;touch %1;`touch %1`$(touch %1)|x&y\"'").arg(marker);
    {
        UrlRecorder urls({"http"});
        // With a handler registered, the whole address reaches it once, equal to QUrl(address).
        EXPECT_EQ(OpenLink(address), 33);
        ASSERT_EQ(urls.opened.size(), 1);
        EXPECT_EQ(urls.opened[0], QUrl(address));
    }
    // Without a desktop handler: xdg-open gets the address as its one argument, untouched.
    StubPath path;
    const QString log = path.AddRecordingXdgOpen();
    EXPECT_EQ(OpenLink(address), 33);
    // xdg-open runs as its own process, so the test waits up to five seconds for its log.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(log); }, 5000));
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // "1" first means xdg-open got exactly one argument, and the next line is the address
    // unchanged.
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("1\n") + address + QStringLiteral("\n"));
    // A short extra wait gives any stray command time to create the marker before its absence is
    // checked.
    QTest::qWait(100);
    EXPECT_FALSE(QFile::exists(marker));
    // A leading '-' would be an option to xdg-open: not passed on.
    QFile::remove(log);
    EXPECT_EQ(OpenLink(QStringLiteral("--manual")), 2);
}

// After PreSubclassWindow the label shrinks to its text measured in the underlined font, keeping
// the side its alignment style names.
TEST(LinkLabel, AdjustSizeKeepsItsAnchor) {
    struct Case {
        uint32_t style;
        const char* anchor;
    } cases[] = {{SS_LEFT, "left"},
                 {SS_CENTER, "centre"},
                 {SS_RIGHT, "right"},
                 {SS_CENTERIMAGE, "left vcentre"},
                 {SS_RIGHT | SS_CENTERIMAGE, "right vcentre"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anchor);
        QWidget parent;
        CLinkLabel label(&parent);
        label.setText(QStringLiteral("www.example.invalid"));
        SetWindowStyle(&label, c.style);
        // Starting from x 100, y 50, 300 wide and 41 high, the anchors are: left edge 100, centre
        // 250, right edge 400. Top 50 applies without SS_CENTERIMAGE, and vertical centre 50 +
        // 41/2 = 70 applies with it.
        const QRect before(100, 50, 300, 41);
        label.setGeometry(before);
        label.PreSubclassWindow();
        QFont underlined = label.font();
        underlined.setUnderline(true);
        const QFontMetrics fm(underlined);
        const int w = fm.horizontalAdvance(label.text()), h = fm.height();
        const QRect after = label.geometry();
        EXPECT_NEAR(after.width(), w, 1);
        if (c.style & SS_CENTERIMAGE) {
            EXPECT_NEAR(after.height(), h, 1);
            EXPECT_EQ(after.y() + after.height() / 2, before.y() + before.height() / 2);
        } else {
            EXPECT_EQ(after.height(), h);
            EXPECT_EQ(after.y(), before.y());
        }
        if (c.style & SS_CENTER) {
            EXPECT_NEAR(after.x() + after.width() / 2.0, before.x() + before.width() / 2.0, 1.0);
        } else if (c.style & SS_RIGHT) {
            EXPECT_EQ(after.x() + after.width(), before.x() + before.width());
        } else {
            EXPECT_EQ(after.x(), before.x());
        }
        // A new address fits the label again; a new text as well.
        label.SetLinkText(QStringLiteral("x"));
        EXPECT_NEAR(label.width(), fm.horizontalAdvance(QStringLiteral("x")), 1);
        // A null text is ignored, so "x" stays.
        label.SetLinkText(QString());  // null: nothing
        EXPECT_EQ(label.text(), QStringLiteral("x"));
    }
}

#include "linklabel_test.moc"
