// The icon buttons and the visual-styles wrapper: setters, layout, grey and dim copies, hover,
// checkbox and default modes, focus, theme states and painted pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTest>
#include <QVBoxLayout>

#include <cstdlib>
#include <memory>

#include "gui.h"
#include "imagebutton.h"
#include "themedimagebutton.h"
#include "ui/dialogtemplate.h"
#include "ui/look.h"
#include "visualstylelib.h"

using vc::CImageButton;
using vc::CThemedImageButton;
using vc::CVisualStyleLib;
using vc::ui::WinRect;
using namespace vc::ui;

namespace {

// These are the colours the pixel checks compare against: the button face, the light edge of a
// raised frame and its dark edge.
const QColor kFace(240, 240, 240);
const QColor kHighlight(255, 255, 255);
const QColor kShadow(160, 160, 160);

// Square icon of a single colour, 16 by 16 unless told otherwise, so every pixel's expected value
// is known.
QImage Solid(QColor c, int size = 16) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(c);
    return img;
}

}  // namespace

// Each row holds the argument, the expected return and what the getter reads afterwards.
// Out-of-range aligns 4 and 255 return 4 and leave the align at its previous value 1. Shift styles
// 2 and 255 return 6 and keep the previous offset, while style 1 gives (0, 2) and style 0 gives
// (1, 1).
TEST(ImageButton, SetterResults) {
    CImageButton b;
    struct AlignCase {
        int align;
        uint32_t result;
        int after;
    } aligns[] = {{0, 0, 0}, {3, 0, 3}, {1, 0, 1}, {4, 4, 1}, {255, 4, 1}, {2, 0, 2}};
    for (const auto& c : aligns) {
        EXPECT_EQ(b.SetImageAlign(static_cast<uint8_t>(c.align), false), c.result) << c.align;
        EXPECT_EQ(b.GetImageAlign(), c.after) << c.align;
    }
    struct ShiftCase {
        int style;
        uint32_t result;
        QPoint offset;
    } shifts[] = {{1, 0, {0, 2}}, {2, 6, {0, 2}}, {0, 0, {1, 1}}, {255, 6, {1, 1}}};
    EXPECT_EQ(b.GetPressOffset(), QPoint(1, 1));  // constructor
    for (const auto& c : shifts) {
        EXPECT_EQ(b.SetPressShift(static_cast<uint8_t>(c.style), true), c.result) << c.style;
        EXPECT_EQ(b.GetPressOffset(), c.offset) << c.style;
    }
}

// The grey values are the weighted sum 0.299 R + 0.587 G + 0.114 B, truncated: red gives 255 *
// 0.299 = 76.2, so 76, and blue gives 29.07, so 29. A dimmed channel keeps three quarters of its
// value, truncated: 255 * 0.75 = 191.25 gives 191, and 50 * 0.75 = 37.5 gives 37. The alpha row
// expects 22 rather than 23 from that truncation.
TEST(ImageButton, GreyAndDimCopies) {
    struct Case {
        QRgb in, grey, dim;
    } cases[] = {
        {qRgb(255, 0, 0), qRgb(76, 76, 76), qRgb(191, 0, 0)},
        {qRgb(0, 255, 0), qRgb(149, 149, 149), qRgb(0, 191, 0)},
        {qRgb(0, 0, 255), qRgb(29, 29, 29), qRgb(0, 0, 191)},
        {qRgb(255, 255, 255), qRgb(255, 255, 255), qRgb(191, 191, 191)},
        {qRgb(0, 0, 0), qRgb(0, 0, 0), qRgb(0, 0, 0)},
        {qRgb(100, 50, 1), qRgb(59, 59, 59), qRgb(75, 37, 0)},                     // 29.35 + 0.114 + 29.9
        {qRgba(23, 23, 23, 128), qRgba(22, 22, 22, 128), qRgba(17, 17, 17, 128)},  // truncation; alpha kept
    };
    for (const Case& c : cases) {
        QImage img(1, 1, QImage::Format_ARGB32);
        img.setPixel(0, 0, c.in);
        EXPECT_EQ(CImageButton::MakeGrayIcon(img).pixel(0, 0), c.grey) << std::hex << c.in;
        EXPECT_EQ(CImageButton::MakeDimIcon(img).pixel(0, 0), c.dim) << std::hex << c.in;
    }
    // A null image gives a null grey copy instead of failing.
    EXPECT_TRUE(CImageButton::MakeGrayIcon(QImage()).isNull());
    // DimColor's second argument: 0 leaves the colour as it is, 1 makes it black, and 1.5, outside
    // that range, also leaves it unchanged.
    EXPECT_EQ(CImageButton::DimColor(qRgb(200, 100, 40), 0.0), qRgb(200, 100, 40));
    EXPECT_EQ(CImageButton::DimColor(qRgb(200, 100, 40), 1.5), qRgb(200, 100, 40));
    EXPECT_EQ(CImageButton::DimColor(qRgb(200, 100, 40), 1.0), qRgb(0, 0, 0));
}

// The button is 100 by 40 and the image 16 by 16. Align 0 with a caption puts the image 3 in from
// the left and (40 - 16) / 2 = 12 down, and the caption then starts at 3 + 16 = 19. Without a
// caption it is centred at (100 - 16) / 2 = 42. Align 2 puts the image at 100 - 3 - 16 = 81 and
// narrows the caption to 3..81. Pressing shifts it by the default (1, 1).
TEST(ImageButton, LayoutTable) {
    struct Case {
        int align;
        bool caption, pressed, checkBox;
        QPoint image;  // top-left
        // The caption rectangle as LayoutImage leaves it through its pointer argument.
        WinRect captionAfter;
    } cases[] = {
        {0, true, false, false, {3, 12}, {19, 0, 100, 40}},
        {0, false, false, false, {42, 12}, {0, 0, 100, 40}},
        {1, true, false, false, {42, 3}, {0, 16, 100, 40}},
        {1, false, false, false, {42, 12}, {0, 0, 100, 40}},
        {2, true, false, false, {81, 12}, {3, 0, 81, 40}},
        {2, false, false, false, {42, 0}, {0, 0, 100, 40}},  // centred across, at the top edge
        {3, true, false, false, {0, 0}, {0, 0, 100, 40}},
        {0, true, true, false, {4, 13}, {19, 0, 100, 40}},
        {0, true, true, true, {3, 12}, {19, 0, 100, 40}},  // checkbox mode: no shift
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "align " << c.align << " caption " << c.caption << " pressed " << c.pressed);
        CImageButton b;
        b.resize(100, 40);
        // The style has to be set before PreSubclassWindow runs so the button takes it up and
        // enters checkbox mode, in which a pressed image is not shifted.
        if (c.checkBox) {
            SetWindowStyle(&b, BS_AUTOCHECKBOX);
            b.PreSubclassWindow();
        }
        b.SetImageAlign(static_cast<uint8_t>(c.align), false);
        WinRect caption{0, 0, 100, 40};
        const WinRect image = b.LayoutImage(c.caption, {0, 0, 100, 40}, &caption, c.pressed, 16, 16);
        EXPECT_EQ(QPoint(image.left, image.top), c.image);
        EXPECT_EQ(caption, c.captionAfter);
    }
    // With press shift style 1 the pressed offset is (0, 2), so the image at (3, 12) moves to (3,
    // 14) rather than (4, 13).
    CImageButton b;
    b.resize(100, 40);
    b.SetPressShift(1, false);
    WinRect caption{0, 0, 100, 40};
    const WinRect image = b.LayoutImage(true, {0, 0, 100, 40}, &caption, true, 16, 16);
    EXPECT_EQ(QPoint(image.left, image.top), QPoint(3, 14));
}

// In every row the window style is rewritten to BS_OWNERDRAW with WS_TABSTOP kept. The checkbox
// flag is set for BS_AUTOCHECKBOX, BS_CHECKBOX and BS_OWNERDRAW. Of these rows, only
// BS_DEFPUSHBUTTON makes the button default.
TEST(ImageButton, AttachAndButtonStyleMessages) {
    struct Case {
        uint32_t style;
        bool checkBox, isDefault;
    } cases[] = {
        {BS_PUSHBUTTON, false, false}, {BS_DEFPUSHBUTTON, false, true}, {BS_AUTOCHECKBOX, true, false},
        {BS_CHECKBOX, true, false},    {BS_OWNERDRAW, true, false},     {BS_AUTORADIOBUTTON, false, false},
    };
    for (const Case& c : cases) {
        CImageButton b;
        SetWindowStyle(&b, c.style | WS_TABSTOP);
        b.PreSubclassWindow();
        EXPECT_EQ(b.IsCheckBoxMode(), c.checkBox) << c.style;
        EXPECT_EQ(b.IsDefault(), c.isDefault) << c.style;
        EXPECT_EQ(WindowStyle(&b), BS_OWNERDRAW | WS_TABSTOP) << c.style;
    }
    // BS_AUTOCHECKBOX leaves the default flag as it was, BS_PUSHBUTTON clears it, and the window
    // type stays BS_OWNERDRAW either way.
    CImageButton b;
    b.SetButtonStyle(BS_DEFPUSHBUTTON);
    EXPECT_TRUE(b.IsDefault());
    b.SetButtonStyle(BS_AUTOCHECKBOX);
    EXPECT_TRUE(b.IsDefault());
    EXPECT_EQ(WindowStyle(&b) & BS_TYPEMASK, BS_OWNERDRAW);
    b.SetButtonStyle(BS_PUSHBUTTON);
    EXPECT_FALSE(b.IsDefault());
    EXPECT_EQ(WindowStyle(&b) & BS_TYPEMASK, BS_OWNERDRAW);
}

TEST(ImageButton, IconsFromResources) {
    CImageButton b;
    // kGrayCopy makes the out icon the grey copy of the in icon, so its pixels read as the red and
    // blue rows of the grey table above.
    EXPECT_EQ(b.LoadIcons(901, CImageButton::kGrayCopy), 0u);
    ASSERT_EQ(b.GetInIcon().size(), QSize(16, 16));
    EXPECT_EQ(b.GetInIcon().pixel(12, 12), qRgb(255, 0, 0));
    EXPECT_EQ(b.GetOutIcon().pixel(12, 12), qRgb(76, 76, 76));
    EXPECT_EQ(b.GetOutIcon().pixel(2, 2), qRgb(29, 29, 29));
    // With sizes 0, 0 the in icon from 902 comes out 24 by 24. The out icon from 901 with sizes 8,
    // 8 comes out 8 by 8.
    EXPECT_EQ(b.LoadIconsEx(902, 0, 0, 901, 8, 8), 0u);
    EXPECT_EQ(b.GetInIcon().size(), QSize(24, 24));
    EXPECT_EQ(b.GetOutIcon().size(), QSize(8, 8));
    // An id that does not load: no images at all, and no error.
    EXPECT_EQ(b.LoadIcons(999, 901), 0u);
    EXPECT_TRUE(b.GetInIcon().isNull());
    EXPECT_TRUE(b.GetOutIcon().isNull());
    // kDimCopy makes the out icon the dim copy instead, so red 255 becomes 191.
    EXPECT_EQ(b.SetIcons(Solid(Qt::red), CImageButton::kDimCopy), 0u);
    EXPECT_EQ(b.GetOutIcon().pixel(0, 0), qRgb(191, 0, 0));
}

namespace {

// A window holding buttons, shown and active, so that focus and hover work.
class ButtonWindow : public ::testing::Test {
protected:
    // The buttons cover y 10..50 and 80..120, so parking the mouse at (250, 180) leaves every test
    // starting with no button hovered.
    void SetUp() override {
        window.resize(300, 200);
        window.setPalette(QApplication::palette());
        first = new CThemedImageButton(&window);
        first->setGeometry(10, 10, 120, 40);
        first->setText(QStringLiteral("转换"));
        second = new CThemedImageButton(&window);
        second->setGeometry(10, 80, 120, 40);
        second->setText(QStringLiteral("添加"));
        window.show();
        QApplication::setActiveWindow(&window);
        // Focus and hover need an active window, so the fixture stops here if the window never
        // becomes active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QTest::mouseMove(&window, QPoint(250, 180));
    }
    QImage Shot(QWidget* w) { return vctest::Grab(w); }

    QWidget window;
    CThemedImageButton* first = nullptr;
    CThemedImageButton* second = nullptr;
};

}  // namespace

// The point (60, 20) lies inside the 120 by 40 button. The point (250, 180) in window coordinates
// lies outside both buttons.
TEST_F(ButtonWindow, HoverLightsAndEnds) {
    QTest::mouseMove(first, QPoint(60, 20));
    EXPECT_TRUE(first->IsHover());
    QTest::mouseMove(&window, QPoint(250, 180));
    EXPECT_FALSE(first->IsHover());

    // Losing the focus ends the light, and so does disabling.
    QTest::mouseMove(first, QPoint(60, 20));
    first->setFocus();
    ASSERT_TRUE(first->IsHover());
    second->setFocus();
    EXPECT_FALSE(first->IsHover());
    QTest::mouseMove(second, QPoint(60, 20));
    ASSERT_TRUE(second->IsHover());
    second->setEnabled(false);
    EXPECT_FALSE(second->IsHover());
}

// The events are sent directly so that buttons() can be set by hand. A move reporting LeftButton
// already held does not start hover, and the same move with no buttons does.
TEST_F(ButtonWindow, NoLightWhenTheLeftButtonIsAlreadyHeld) {
    const QPoint inside(60, 20);
    QMouseEvent held(QEvent::MouseMove, inside, first->mapToGlobal(inside), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(first, &held);
    EXPECT_FALSE(first->IsHover());
    QMouseEvent free(QEvent::MouseMove, inside, first->mapToGlobal(inside), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(first, &free);
    EXPECT_TRUE(first->IsHover());
    // A move the button receives while the point is outside it (as while it holds the mouse) ends it.
    const QPoint outside(60, 150);
    QMouseEvent away(QEvent::MouseMove, outside, first->mapToGlobal(outside), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(first, &away);
    EXPECT_FALSE(first->IsHover());
}

// In checkbox mode each click toggles the check between 1 and 0 and still emits clicked, so the
// counter reaches 2. The click also gives the button focus.
TEST_F(ButtonWindow, CheckboxModeToggles_ParentStillGetsEveryClick) {
    SetWindowStyle(first, BS_AUTOCHECKBOX);
    first->PreSubclassWindow();
    int clicks = 0;
    QObject::connect(first, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(60, 20));
    EXPECT_EQ(first->IsChecked(), 1);
    EXPECT_TRUE(first->hasFocus());
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(60, 20));
    EXPECT_EQ(first->IsChecked(), 0);
    EXPECT_EQ(clicks, 2);
    first->SetCheck(2);  // indeterminate checks
    EXPECT_EQ(first->GetCheck(), 1);
    first->SetCheck(0);
    EXPECT_EQ(first->GetCheck(), 0);
    first->SetCheck(1);
    EXPECT_EQ(first->GetCheck(), 1);

    // Outside checkbox mode there is no check state; a double click is two clicks.
    int secondClicks = 0;
    QObject::connect(second, &QAbstractButton::clicked, [&] { ++secondClicks; });
    // Outside checkbox mode, SetChecked returns 0 and leaves the state at 0.
    EXPECT_EQ(second->SetChecked(1, true), 0u);
    EXPECT_EQ(second->IsChecked(), 0);
    // What a double click delivers: press, release, double click, release.
    const QPoint at(60, 20);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
        // buttons() reports LeftButton for the press and double-click events and nothing for the
        // releases, as a real mouse would.
        QMouseEvent e(type, at, second->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(second, &e);
    }
    EXPECT_EQ(secondClicks, 2);
}

// Disabling the focused button moves focus to the next tab stop, here the second button.
TEST_F(ButtonWindow, DisablingTheFocusedButtonPassesTheFocusOn) {
    first->setFocus();
    ASSERT_TRUE(first->hasFocus());
    first->setEnabled(false);
    EXPECT_TRUE(second->hasFocus());
    // With no other tab stop, the parent takes it.
    second->setEnabled(false);
    EXPECT_EQ(QApplication::focusWidget(), &window);
}

// With the first button focused, both report default: the focused one because it has focus, the
// second by its BS_DEFPUSHBUTTON style. Once the second takes focus, the first is no longer
// default.
TEST_F(ButtonWindow, FocusedButtonIsTheDefaultOneWhileFocused) {
    SetWindowStyle(second, BS_DEFPUSHBUTTON);
    second->PreSubclassWindow();
    first->setFocus();
    EXPECT_TRUE(first->IsDefault());
    EXPECT_TRUE(second->IsDefault());
    second->setFocus();
    EXPECT_FALSE(first->IsDefault());
    first->setFocus();
    EXPECT_TRUE(second->IsDefault());  // the template's default stays default
}

// The button is 120 by 40, so its last column is 119 and its last row is 39. SetThemeLib(nullptr)
// turns on the flat frame that a hovered button draws.
TEST_F(ButtonWindow, FlatFramesOnlyOnceDrawBorderIsOn) {
    // Before any theme library: no frame even on hover.
    QTest::mouseMove(first, QPoint(60, 20));
    ASSERT_TRUE(first->IsHover());
    QImage img = Shot(first);
    EXPECT_EQ(vctest::PixelAt(img, 60, 0), kFace);
    EXPECT_EQ(vctest::PixelAt(img, 119, 20), kFace);

    first->SetThemeLib(nullptr);
    img = Shot(first);
    EXPECT_EQ(vctest::PixelAt(img, 60, 0), kHighlight);  // raised: light top and left
    EXPECT_EQ(vctest::PixelAt(img, 0, 20), kHighlight);
    EXPECT_EQ(vctest::PixelAt(img, 119, 20), kShadow);  // dark right and bottom
    EXPECT_EQ(vctest::PixelAt(img, 60, 39), kShadow);
    EXPECT_EQ(vctest::PixelAt(img, 119, 0), kShadow);  // the right column runs the full height
    EXPECT_EQ(vctest::PixelAt(img, 3, 3), kFace);

    first->setDown(true);
    img = Shot(first);
    EXPECT_EQ(vctest::PixelAt(img, 60, 0), kShadow);  // sunken
    EXPECT_EQ(vctest::PixelAt(img, 119, 20), kHighlight);
    first->setDown(false);

    QTest::mouseMove(&window, QPoint(250, 180));
    img = Shot(first);
    EXPECT_EQ(vctest::PixelAt(img, 60, 0), kFace);  // no light, no frame

    // A library without visual styles also turns the frames on.
    CVisualStyleLib missing(nullptr);
    second->SetThemeLib(&missing);
    QTest::mouseMove(second, QPoint(60, 20));
    EXPECT_EQ(vctest::PixelAt(Shot(second), 60, 0), kHighlight);
}

// The centred image covers columns 52..67 and rows 12..27. Pressed with the default (1, 1) offset
// it covers 53..68 and 13..28, which is why (52, 12) then shows the face and (68, 28) shows red.
TEST_F(ButtonWindow, IconChoiceShiftAndDisabledLooks) {
    first->setText(QString());
    first->SetThemeLib(nullptr);
    first->SetIcons(Solid(Qt::red), CImageButton::kGrayCopy);
    // Without a caption the image is centred: (120 - 16) / 2, (40 - 16) / 2.
    QImage img = Shot(first);
    EXPECT_EQ(vctest::PixelAt(img, 52, 12), QColor(76, 76, 76));  // out icon: the grey copy
    EXPECT_EQ(vctest::PixelAt(img, 51, 12), kFace);
    // (5, 5) is inside the button, so hover switches to the in icon.
    QTest::mouseMove(first, QPoint(5, 5));
    img = Shot(first);
    EXPECT_EQ(vctest::PixelAt(img, 52, 12), QColor(255, 0, 0));  // in icon while hovered
    first->setDown(true);
    img = Shot(first);
    EXPECT_EQ(vctest::PixelAt(img, 52, 12), kFace);  // shifted by (1, 1)
    EXPECT_EQ(vctest::PixelAt(img, 53, 13), QColor(255, 0, 0));
    EXPECT_EQ(vctest::PixelAt(img, 68, 28), QColor(255, 0, 0));
    first->setDown(false);
    // Once disabled, no red remains in the icon's area; the shape is drawn in shadow colour
    // instead.
    first->setEnabled(false);
    img = Shot(first);
    EXPECT_EQ(vctest::CountColor(img, QRect(52, 12, 16, 16), QColor(255, 0, 0)), 0);
    EXPECT_EQ(vctest::PixelAt(img, 55, 15), kShadow);     // the shape in shadow colour
    EXPECT_EQ(vctest::PixelAt(img, 68, 28), kHighlight);  // its light edge at (+1, +1)
}

// Checked in checkbox mode, the in icon stays at 52..67 and 12..27 with no press shift, while the
// frame is drawn sunken.
TEST_F(ButtonWindow, CheckedCheckboxShowsTheInIconUnshifted) {
    SetWindowStyle(first, BS_AUTOCHECKBOX);
    first->PreSubclassWindow();
    first->setText(QString());
    first->SetThemeLib(nullptr);
    first->SetIcons(Solid(Qt::red), CImageButton::kGrayCopy);
    first->SetChecked(1, true);
    const QImage img = Shot(first);
    EXPECT_EQ(vctest::PixelAt(img, 52, 12), QColor(255, 0, 0));
    EXPECT_EQ(vctest::PixelAt(img, 67, 27), QColor(255, 0, 0));
    EXPECT_NE(vctest::PixelAt(img, 68, 28), QColor(255, 0, 0));
    EXPECT_EQ(vctest::PixelAt(img, 60, 0), kShadow);  // pressed look: sunken frame
}

TEST_F(ButtonWindow, DisabledCaptionIsEmbossedNotDark) {
    first->SetThemeLib(nullptr);
    QImage img = Shot(first);
    // CountDark finds the dark caption strokes while the button is enabled.
    EXPECT_GT(vctest::CountDark(img, img.rect()), 0);
    first->setEnabled(false);
    img = Shot(first);
    EXPECT_EQ(vctest::CountDark(img, img.rect()), 0);
    // Shadow-coloured strokes, and lighter-than-face ones from the highlight copy at (+1, +1).
    EXPECT_GT(vctest::CountBetween(img, img.rect(), 150, 200), 0);
    EXPECT_GT(vctest::CountBetween(img, img.rect(), 245, 255), 0);
}

// Each row gives the flags and the expected state. Going by the rows, disabled wins over pressed
// and hover, pressed wins over hover, and hover wins over default. With the toolbar look, default
// counts only when drawBorder is set.
TEST(ThemedImageButton, ThemeStateTable) {
    struct Case {
        bool isDefault, toolbar, drawBorder, hover, pressed, disabled;
        int state;
    } cases[] = {
        {false, false, false, false, false, false, 1},
        {true, false, false, false, false, false, 5},
        {true, true, false, false, false, false, 1},  // toolbar look: default needs draw border
        {true, true, true, false, false, false, 5},
        {true, false, false, true, false, false, 2},  // hover over default
        {false, false, false, true, true, false, 3},  // pressed over hover
        {false, false, false, true, false, true, 4},  // disabled over hover
        {true, false, false, true, true, true, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CThemedImageButton::ThemeState(c.isDefault, c.toolbar, c.drawBorder, c.hover, c.pressed, c.disabled),
                  c.state)
            << c.isDefault << c.toolbar << c.drawBorder << c.hover << c.pressed << c.disabled;
    }
}

namespace {

// Records the push-button bevels it is asked for, and draws nothing.
class RecordingStyle : public QProxyStyle {
public:
    // Wraps Fusion so every other control element is still drawn normally. Only the push-button
    // bevel is recorded, and it is skipped.
    RecordingStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_PushButtonBevel) {
            auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            lastState = option->state;
            lastDefault = button && (button->features & QStyleOptionButton::DefaultButton);
            ++bevels;
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    // These are mutable because drawControl is const. The test reads them after each grab.
    mutable QStyle::State lastState;
    mutable bool lastDefault = false;
    mutable int bevels = 0;
};

}  // namespace

// With a library built on a real style the button is themed, and its state reaches the bevel's
// style option. The test checks hover, sunken, default and enabled in turn. The face pixels stay
// plain because the bevel draws nothing and the button adds no frame.
TEST_F(ButtonWindow, ThemedButtonDrawsTheStateAndNoFrameOfItsOwn) {
    RecordingStyle style;
    CVisualStyleLib lib(&style);
    first->SetThemeLib(&lib);
    ASSERT_TRUE(first->IsThemed());
    window.setFocus();  // a focused push button is the default one

    QImage img = Shot(first);
    EXPECT_EQ(style.bevels, 1);
    EXPECT_TRUE(style.lastState & QStyle::State_Enabled);
    EXPECT_FALSE(style.lastState & (QStyle::State_MouseOver | QStyle::State_Sunken));
    EXPECT_FALSE(style.lastDefault);

    QTest::mouseMove(first, QPoint(60, 20));
    img = Shot(first);
    EXPECT_TRUE(style.lastState & QStyle::State_MouseOver);
    EXPECT_EQ(vctest::PixelAt(img, 60, 0), kFace);  // the hover frame is not drawn
    EXPECT_EQ(vctest::PixelAt(img, 119, 20), kFace);

    first->setDown(true);
    img = Shot(first);
    EXPECT_TRUE(style.lastState & QStyle::State_Sunken);
    EXPECT_EQ(vctest::PixelAt(img, 60, 0), kFace);
    first->setDown(false);

    QTest::mouseMove(&window, QPoint(250, 180));
    // Switching to BS_DEFPUSHBUTTON must set the DefaultButton feature on the next bevel drawn.
    first->SetButtonStyle(BS_DEFPUSHBUTTON);
    Shot(first);
    EXPECT_TRUE(style.lastDefault);

    first->setEnabled(false);
    Shot(first);
    EXPECT_FALSE(style.lastState & QStyle::State_Enabled);
}

// A library built from nullptr reports itself unthemed, opens no theme and returns E_FAIL. It must
// leave all 60 * 30 = 1800 pixels of the image white.
TEST(VisualStyleLib, MissingLibraryFallsBackAndDrawsNothing) {
    CVisualStyleLib missing(nullptr);
    EXPECT_FALSE(missing.IsAppThemed());
    EXPECT_EQ(missing.OpenThemeData(nullptr, QStringLiteral("BUTTON")), nullptr);
    EXPECT_EQ(missing.CloseThemeData(nullptr), vc::E_FAIL);
    QImage img(60, 30, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    EXPECT_EQ(missing.DrawThemeBackground(nullptr, nullptr, &p, 1, 1, img.rect(), nullptr), vc::E_FAIL);
    p.end();
    EXPECT_EQ(vctest::CountColor(img, img.rect(), Qt::white), 60 * 30);

    ::setenv("VELLUMCAST_NO_VISUAL_STYLES", "1", 1);
    // The environment variable is read when the library is built. So `off` stays unthemed after
    // the unset, while `on`, built afterwards, is themed.
    CVisualStyleLib off;
    ::unsetenv("VELLUMCAST_NO_VISUAL_STYLES");
    EXPECT_FALSE(off.IsAppThemed());
    CVisualStyleLib on;
    EXPECT_TRUE(on.IsAppThemed());
}

// The default library opens a BUTTON theme but not SCROLLBAR. Drawing with the numbers (1, 1)
// succeeds and must colour more than half of the 1800 pixels; with (2, 1) it returns E_FAIL.
TEST(VisualStyleLib, DrawsThePushButtonWithoutAWindow) {
    CVisualStyleLib lib;
    vc::HTHEME theme = lib.OpenThemeData(nullptr, QStringLiteral("BUTTON"));
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(lib.OpenThemeData(nullptr, QStringLiteral("SCROLLBAR")), nullptr);
    QImage img(60, 30, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    EXPECT_EQ(lib.DrawThemeBackground(theme, nullptr, &p, 1, 1, img.rect(), nullptr), vc::S_OK);
    EXPECT_EQ(lib.DrawThemeBackground(theme, nullptr, &p, 2, 1, img.rect(), nullptr), vc::E_FAIL);
    p.end();
    EXPECT_LT(vctest::CountColor(img, img.rect(), Qt::white), 60 * 30 / 2);
    EXPECT_EQ(lib.CloseThemeData(theme), vc::S_OK);

    // The clip rectangle limits the drawing.
    theme = lib.OpenThemeData(nullptr, QStringLiteral("BUTTON"));
    img.fill(Qt::white);
    QPainter q(&img);
    // A clip 20 wide leaves columns 20..59 untouched: 40 * 30 = 1200 white pixels.
    const QRect clip(0, 0, 20, 30);
    lib.DrawThemeBackground(theme, nullptr, &q, 1, 3, img.rect(), &clip);
    q.end();
    lib.CloseThemeData(theme);
    EXPECT_EQ(vctest::CountColor(img, QRect(20, 0, 40, 30), Qt::white), 40 * 30);
}
