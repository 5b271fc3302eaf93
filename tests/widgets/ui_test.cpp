// The shared window layer: dialog tables, rescaling, the look, the UI bridge, message boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "gui.h"
#include "ui/dialogtemplate.h"
#include "ui/look.h"
#include "ui/messagebox.h"
#include "ui/scalecontrol.h"
#include "ui/uibridge.h"
#include "ui/updown.h"

using namespace vc::ui;

namespace {

// Sets VELLUMCAST_DLU_BASE for one scope.
class DluBaseEnv {
public:
    // A null value unsets the variable so the default base units apply; the destructor unsets it
    // whatever value was present before the scope.
    explicit DluBaseEnv(const char* value) {
        if (value) ::setenv("VELLUMCAST_DLU_BASE", value, 1);
        else ::unsetenv("VELLUMCAST_DLU_BASE");
    }
    ~DluBaseEnv() { ::unsetenv("VELLUMCAST_DLU_BASE"); }
};

}  // namespace

// Each edge is converted on its own: with base units 6 x 13, the caption row's left is MulDiv(10,
// 6, 4) = 15 and its right MulDiv(285, 6, 4) = 428, so the width is 413 rather than 275 * 6 / 4 =
// 412.5; its top 15 * 13 / 8 = 24.375 gives 24, its bottom 23 * 13 / 8 = 37.375 gives 37, a height
// of 13.
TEST(DialogUnits, TemplateRowsMapEdgeByEdge) {
    struct Row {
        DluRect dlu;
        QRect px;
    } rows[] = {
        {{0, 0, 515, 326}, {0, 0, 773, 530}},      // main window
        {{0, 0, 396, 276}, {0, 0, 594, 449}},      // a page, never 593 x 452
        {{0, 0, 465, 20}, {0, 0, 698, 33}},        // the main window's title area
        {{10, 15, 275, 8}, {15, 24, 413, 13}},     // about page caption
        {{20, 190, 330, 12}, {30, 309, 495, 19}},  // options page log folder box
        {{20, 250, 40, 14}, {30, 406, 60, 23}},    // about page Help button
        {{1, 1, 1, 1}, {2, 2, 1, 1}},              // edges, not MulDiv of the size: 2 and 2 there
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.dlu.x << "," << r.dlu.y << "," << r.dlu.w << "," << r.dlu.h);
        // The last row shows why edges matter: left 1.5 rounds to 2 and right 3 stays 3, a width
        // of 1 although 1 * 6 / 4 alone would also round to 2.
        EXPECT_EQ(MapDialogRect(r.dlu), r.px);
    }
    // Sizes scale as wholes: 515 * 6 / 4 = 772.5 gives 773 and 326 * 13 / 8 = 529.75 gives 530;
    // 276 * 13 / 8 = 448.5 gives 449.
    EXPECT_EQ(MapDialogSize(515, 326), QSize(773, 530));
    EXPECT_EQ(MapDialogSize(396, 276), QSize(594, 449));
}

// 1.5 becomes 2 and -1.5 becomes -2, 1.25 becomes 1, 7 / -4 = -1.75 becomes -2, and a zero divisor
// yields -1 instead of trapping.
TEST(DialogUnits, MulDivRoundsHalvesAwayFromZero) {
    EXPECT_EQ(MulDiv(3, 1, 2), 2);
    EXPECT_EQ(MulDiv(-3, 1, 2), -2);
    EXPECT_EQ(MulDiv(5, 1, 4), 1);
    EXPECT_EQ(MulDiv(7, 1, -4), -2);
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
    // 2^30 * 8 = 2^33 does not fit in 32 bits, so the product must be formed in a wider type
    // before dividing by 16.
    EXPECT_EQ(MulDiv(1 << 30, 8, 16), 1 << 29);  // the product does not overflow
}

// The override is taken only as exactly two numbers separated by a comma, spaces allowed; a zero,
// 101, a single number, letters or a third field all fall back to the default 6 x 13.
TEST(DialogUnits, BaseUnitsOverrideOnlyWhenWellFormed) {
    struct Case {
        const char* env;
        QSize base;
    } cases[] = {
        {nullptr, {6, 13}}, {"7,13", {7, 13}}, {" 8 , 16 ", {8, 16}}, {"0,13", {6, 13}},
        {"7", {6, 13}},     {"a,b", {6, 13}},  {"7,13,1", {6, 13}},   {"101,13", {6, 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env ? c.env : "(unset)");
        DluBaseEnv env(c.env);
        EXPECT_EQ(DialogBaseUnits(), c.base);
    }
    DluBaseEnv wide("7,13");
    // With a base width of 7, 515 * 7 / 4 = 901.25 gives 901, while the unchanged base height
    // keeps 530.
    EXPECT_EQ(MapDialogSize(515, 326), QSize(901, 530));
}

namespace {

// Each row gives the control id, its kind, its text (combo items separated by newlines), its
// rectangle in dialog units and optional style flags; the frame 1125 shares the list view's
// rectangle.
const DlgItem kItems[] = {
    {1023, DlgKind::GroupBox, "转换后", {10, 5, 375, 45}},
    {1066, DlgKind::Static, "转换后：", {20, 24, 58, 8}},
    {1049, DlgKind::ComboBox, "什么都不做\n关机\n待命", {90, 22, 155, 98}, CBS_DROPDOWNLIST},
    {1108, DlgKind::CheckBox, "记录日志", {15, 5, 50, 10}},
    {1109, DlgKind::Edit, "", {20, 60, 330, 12}, ES_READONLY | WS_DISABLED},
    {1110, DlgKind::PushButton, "...", {355, 60, 24, 12}, BS_DEFPUSHBUTTON},
    {1142, DlgKind::Static, "http://x", {20, 80, 100, 8}, SS_RIGHT | SS_CENTERIMAGE | NOT_VISIBLE},
    {1055, DlgKind::RadioButton, "保存在源文件夹", {105, 225, 124, 10}, WS_GROUP},
    {1056, DlgKind::RadioButton, "保存在目标文件夹", {105, 235, 134, 10}},
    {1071, DlgKind::RadioButton, "所有页", {15, 225, 45, 10}, WS_GROUP},
    {1127, DlgKind::RadioButton, "偶数页", {15, 235, 53, 10}},
    {1114, DlgKind::Edit, "7", {70, 201, 60, 12}, ES_NUMBER},
    {1115, DlgKind::Spin, "", {125, 195, 11, 14}, UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS},
    {1084, DlgKind::Slider, "", {290, 64, 100, 12}, TBS_NOTICKS},
    {1035, DlgKind::ListView, "", {10, 100, 310, 90}, LVS_REPORT | LVS_SINGLESEL},
    {1125, DlgKind::Static, "", {10, 100, 310, 90}, SS_BLACKFRAME},
};
// The 396 x 276 dialog-unit size maps to the 594 x 449 pixels checked below.
const DlgTemplate kTemplate{161, "选项", 396, 276, kItems};

}  // namespace

TEST(DialogTemplate, BuildsEveryRowAtItsRectangleUnderItsId) {
    QWidget dlg;
    BuildDialog(&dlg, kTemplate);
    EXPECT_EQ(dlg.size(), QSize(594, 449));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("选项"));
    // The built dialog gets an 11-pixel font, the same size the application font is checked for in
    // the Look test.
    EXPECT_EQ(QFontInfo(dlg.font()).pixelSize(), 11);

    auto* box = GetDlgItemAs<QGroupBox>(&dlg, 1023);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title(), QStringLiteral("转换后"));
    EXPECT_EQ(box->geometry(), MapDialogRect({10, 5, 375, 45}));

    auto* label = GetDlgItemAs<QLabel>(&dlg, 1066);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("转换后："));
    EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignTop);
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(GetDlgCtrlID(label), 1066);

    auto* combo = GetDlgItemAs<QComboBox>(&dlg, 1049);
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(2), QStringLiteral("待命"));
    // The list starts with no selection, and setting index 9 of a three-item list leaves it at -1.
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_FALSE(combo->isEditable());
    // The template rectangle's height of 98 covers the dropped list; only position and width of
    // the field follow it: top 36, bottom 195, 159 pixels.
    const QRect comboRect = MapDialogRect({90, 22, 155, 98});
    EXPECT_EQ(combo->geometry().topLeft(), comboRect.topLeft());
    EXPECT_EQ(combo->width(), comboRect.width());
    EXPECT_LT(combo->height(), 40);  // the field, not the dropped list's 159
    combo->setCurrentIndex(9);
    EXPECT_EQ(combo->currentIndex(), -1);

    auto* edit = GetDlgItemAs<QLineEdit>(&dlg, 1109);
    ASSERT_TRUE(edit);
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_FALSE(edit->isEnabled());

    auto* button = GetDlgItemAs<QPushButton>(&dlg, 1110);
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isDefault());
    // WindowStyle reports the style flags the row was built with, here BS_DEFPUSHBUTTON.
    EXPECT_EQ(WindowStyle(button), BS_DEFPUSHBUTTON);

    auto* link = GetDlgItemAs<QLabel>(&dlg, 1142);
    ASSERT_TRUE(link);
    // SS_RIGHT with SS_CENTERIMAGE turns into right alignment with vertical centring.
    EXPECT_EQ(link->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    // Visibility is checked only after show, since isVisible is false for every child of a hidden
    // window.
    dlg.show();
    EXPECT_FALSE(link->isVisible());
    EXPECT_TRUE(label->isVisible());

    auto* slider = GetDlgItemAs<QSlider>(&dlg, 1084);
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->tickPosition(), QSlider::NoTicks);
    auto* list = GetDlgItemAs<QTreeWidget>(&dlg, 1035);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    // A report-style list view becomes a flat tree widget with single selection and no root
    // decoration.
    EXPECT_FALSE(list->rootIsDecorated());
    // An id with no control returns null rather than failing.
    EXPECT_EQ(GetDlgItem(&dlg, 4242), nullptr);
}

TEST(DialogTemplate, GroupBoxesLieUnderTheControlsTheyOverlap) {
    QWidget dlg;
    BuildDialog(&dlg, kTemplate);
    // The check box sits on the group box's top line; it must be the one hit there.
    QWidget* check = GetDlgItem(&dlg, 1108);
    // The check box at y 5 overlaps the group box whose rectangle also starts at y 5.
    EXPECT_EQ(dlg.childAt(check->geometry().center()), check);
    // The group box is the first direct child, so it lies lowest in the stacking order and never
    // hides a control over it.
    EXPECT_EQ(dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly).value(0), GetDlgItem(&dlg, 1023));
}

TEST(DialogTemplate, GroupBoxFrameRunsThroughItsTitle) {
    QWidget dlg;
    // A white background makes every grey pixel in the grab belong to the frame or the title.
    dlg.setAutoFillBackground(true);
    QPalette pal = dlg.palette();
    pal.setColor(QPalette::Window, Qt::white);
    dlg.setPalette(pal);
    BuildDialog(&dlg, kTemplate);
    QWidget* box = GetDlgItem(&dlg, 1023);
    dlg.show();
    const QImage img = vctest::Grab(&dlg).copy(box->geometry());
    // The top frame line is drawn at half the font height, through the middle of the title text.
    const int line = QFontMetrics(box->font()).height() / 2;
    const QColor shadow(160, 160, 160), white(255, 255, 255);
    EXPECT_EQ(vctest::PixelAt(img, 0, line + 5), shadow);                        // left side
    EXPECT_EQ(vctest::PixelAt(img, 0, line - 2), white);                         // nothing above the line
    EXPECT_EQ(vctest::PixelAt(img, img.width() - 20, line), shadow);             // top line, right of the title
    EXPECT_EQ(vctest::PixelAt(img, 4, line), shadow);                            // and left of it
    // The frame line is interrupted where the title text sits, 8 to 28 pixels from the box's left.
    EXPECT_EQ(vctest::CountColor(img, QRect(8, line, 20, 1), shadow), 0);        // a gap under the title
    EXPECT_GT(vctest::CountDark(img, QRect(8, 0, 40, line * 2 + 1)), 0);         // the title itself
    // Sampled inside the box away from the title, white shows the group box paints only its frame.
    EXPECT_EQ(vctest::PixelAt(img, img.width() - 40, img.height() / 2), white);  // not filled
}

// WS_GROUP starts a new group, so 1055 and 1056 form one exclusive set and 1071 and 1127 another.
TEST(DialogTemplate, RadioButtonsAreExclusiveWithinTheirGroupOnly) {
    QWidget dlg;
    BuildDialog(&dlg, kTemplate);
    auto radio = [&](int id) { return GetDlgItemAs<QRadioButton>(&dlg, id); };
    radio(1055)->click();
    radio(1071)->click();
    EXPECT_TRUE(radio(1055)->isChecked());
    EXPECT_TRUE(radio(1071)->isChecked());
    radio(1056)->click();
    EXPECT_FALSE(radio(1055)->isChecked());
    EXPECT_TRUE(radio(1071)->isChecked());
}

TEST(DialogTemplate, SpinStepsItsBuddyWithinItsRange) {
    QWidget dlg;
    BuildDialog(&dlg, kTemplate);
    auto* spin = GetDlgItemAs<UpDownCtrl>(&dlg, 1115);
    auto* counter = GetDlgItemAs<QLineEdit>(&dlg, 1114);
    // The spin is tied to the edit before it in the template (UDS_AUTOBUDDY).
    ASSERT_TRUE(spin && counter);
    EXPECT_EQ(spin->GetBuddy(), counter);
    // Aligned right: on the buddy's right edge, the buddy narrower by the spin's width.
    const QRect buddy = MapDialogRect({70, 201, 60, 12});
    // With UDS_ALIGNRIGHT the buddy is narrowed so its right edge touches the spin, whose right
    // edge then takes the buddy's old right edge.
    EXPECT_EQ(counter->geometry().right() + 1, spin->geometry().left());
    EXPECT_EQ(spin->geometry().right(), buddy.right());
    EXPECT_EQ(spin->height(), buddy.height());

    spin->SetRange(0, 9999);
    // The buddy's text 7 is read as an integer, stepped up by 1, and written back as 8.
    spin->Step(1);
    EXPECT_EQ(counter->text(), QStringLiteral("8"));
    counter->setText(QStringLiteral("9999"));
    // At the upper end of the range the step is clamped and the text stays 9999.
    spin->Step(1);
    EXPECT_EQ(counter->text(), QStringLiteral("9999"));
    dlg.show();
    counter->setFocus();
    // UDS_ARROWKEYS lets the down arrow in the buddy step it down, 9999 to 9998.
    QTest::keyClick(counter, Qt::Key_Down);
    EXPECT_EQ(counter->text(), QStringLiteral("9998"));
    // A click in the upper half steps up, back to 9999; a click in the lower half at 0 stays at 0,
    // the lower bound.
    QTest::mouseClick(spin, Qt::LeftButton, {}, QPoint(spin->width() / 2, 2));
    EXPECT_EQ(counter->text(), QStringLiteral("9999"));
    counter->setText(QStringLiteral("0"));
    QTest::mouseClick(spin, Qt::LeftButton, {}, QPoint(spin->width() / 2, spin->height() - 2));
    EXPECT_EQ(counter->text(), QStringLiteral("0"));
}

// Each coordinate is int(value * factor + 0.5): 100 * 0.8 + 0.5 = 80.5 gives 80, 21 * 1.25 + 0.5 =
// 26.75 gives 26; for the Help button 406 * 452 / 449 + 0.5 is about 409.2, giving 409, while x 30
// gives about 30.45, staying 30.
TEST(ScaleControl, MovesByTruncatedDoubleProducts) {
    struct Case {
        QRect before;
        float sx, sy;
        int resize;
        QRect after;
    } cases[] = {
        {{100, 100, 50, 20}, 0.8f, 0.8f, 0, {80, 80, 50, 20}},  // 80.5 truncated
        {{101, 101, 50, 20}, 0.8f, 0.8f, 0, {81, 81, 50, 20}},  // 81.3
        {{101, 10, 50, 21}, 0.8f, 1.25f, 1, {81, 13, 40, 26}},  // 40.5 -> 40, 26.75 -> 26
        {{30, 406, 60, 23}, ScaleFactor(593, 594), ScaleFactor(452, 449), 1, {30, 409, 60, 23}},  // page Help
        {{0, 0, 10, 10}, 2.0f, 2.0f, 2, {0, 0, 10, 10}},                                          // only 1 resizes
    };
    for (const Case& c : cases) {
        QWidget dlg;
        auto* w = new QWidget(&dlg);
        // ScaleControl finds the control by an object name equal to its decimal id.
        w->setObjectName(QStringLiteral("7"));
        w->setGeometry(c.before);
        ScaleControl(&dlg, 7, c.sx, c.sy, c.resize);
        EXPECT_EQ(w->geometry(), c.after) << c.before.x() << " " << c.sx;
    }
    QWidget dlg;
    // With no control of id 7 the call returns without effect.
    ScaleControl(&dlg, 7, 0.5f, 0.5f, 1);  // no such control: nothing happens
}

TEST(ScaleControl, FactorsAreSinglePrecision) {
    // The quotient is formed in double and then narrowed to float, so 593 / 594 is the float
    // nearest the double result.
    EXPECT_EQ(ScaleFactor(593, 594), static_cast<float>(593.0 / 594.0));
    EXPECT_EQ(ScaleFactor(773, 901), static_cast<float>(773.0 / 901.0));
}

TEST(ScaleControl, ComboBoxKeepsItsFieldHeight) {
    QWidget dlg;
    BuildDialog(&dlg, kTemplate);
    auto* combo = GetDlgItemAs<QComboBox>(&dlg, 1049);
    const int field = combo->height();
    const QRect before = combo->geometry();
    // Even with a vertical factor of 2 and resizing on, the combo keeps its field height; x, y and
    // width follow the rounding rule.
    ScaleControl(&dlg, 1049, 0.5f, 2.0f, 1);
    EXPECT_EQ(combo->geometry(),
              QRect(static_cast<int>(before.x() * 0.5 + 0.5), static_cast<int>(before.y() * 2.0 + 0.5),
                    static_cast<int>(before.width() * 0.5 + 0.5), field));
}

// An entry's second value chooses whether that control is resized: 1023 moves and resizes, 1066
// only moves.
TEST(ScaleControl, DialogAtItsDesignWidthIsLeftAlone) {
    const ScaleEntry list[] = {{1023, 1}, {1066, 0}};
    QWidget dlg;
    BuildDialog(&dlg, kTemplate);
    const QRect box = GetDlgItem(&dlg, 1023)->geometry();
    dlg.resize(594, 500);
    // The dialog is 594 wide and the target width is 594, so nothing changes and false is returned
    // although the heights differ (500 against 449).
    EXPECT_FALSE(RescaleDialog(&dlg, QSize(594, 449), list));
    EXPECT_EQ(GetDlgItem(&dlg, 1023)->geometry(), box);

    // A page always rescales a little: 593 x 452 drawn, 594 x 449 built.
    dlg.resize(594, 449);
    const QRect label = GetDlgItem(&dlg, 1066)->geometry();
    // Factors are target size over current size: 593 / 594 across and 452 / 449 down.
    EXPECT_TRUE(RescaleDialog(&dlg, QSize(593, 452), list));
    const float sx = ScaleFactor(593, 594), sy = ScaleFactor(452, 449);
    EXPECT_EQ(GetDlgItem(&dlg, 1023)->geometry(),
              QRect(int(box.x() * double(sx) + 0.5), int(box.y() * double(sy) + 0.5),
                    int(box.width() * double(sx) + 0.5), int(box.height() * double(sy) + 0.5)));
    EXPECT_EQ(GetDlgItem(&dlg, 1066)->size(), label.size());
}

TEST(Look, FusionWithTheFixedPaletteAndTheDialogFont) {
    EXPECT_EQ(QApplication::style()->name(), QStringLiteral("fusion"));
    const QPalette pal = QApplication::palette();
    EXPECT_EQ(pal.color(QPalette::Button), QColor(240, 240, 240));
    EXPECT_EQ(pal.color(QPalette::Base), QColor(255, 255, 255));
    EXPECT_EQ(pal.color(QPalette::Dark), QColor(160, 160, 160));
    EXPECT_EQ(pal.color(QPalette::Shadow), QColor(105, 105, 105));
    EXPECT_EQ(pal.color(QPalette::Inactive, QPalette::Highlight), QColor(51, 153, 255));
    // Inactive windows look like active ones; disabled texts are grey in every window.
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = QPalette::ColorRole(role);
        if (r == QPalette::NoRole) continue;
        EXPECT_EQ(pal.color(QPalette::Inactive, r), pal.color(QPalette::Active, r)) << role;
    }
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        EXPECT_EQ(pal.color(QPalette::Disabled, role), GetSysColor(COLOR_GRAYTEXT)) << role;
    EXPECT_EQ(GetSysColor(COLOR_3DLIGHT), QColor(227, 227, 227));
    // An index outside the known system colors yields black.
    EXPECT_EQ(GetSysColor(999), QColor(0, 0, 0));
    const QFontInfo font(QApplication::font());
    EXPECT_EQ(font.family(), QStringLiteral("WenQuanYi Micro Hei"));
    EXPECT_EQ(font.pixelSize(), 11);
}

// A disabled push button keeps its grey text while its window loses and regains activation,
// also when it is repainted in between.
TEST(Look, DisabledButtonTextStaysGreyAcrossActivation) {
    QWidget window;
    window.resize(200, 80);
    QPushButton button(QStringLiteral("打开 ..."), &window);
    button.setGeometry(10, 10, 100, 30);
    button.setEnabled(false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWidget other;
    other.resize(50, 50);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    // The window is activated, then the other one, then the window again, and the button is
    // repainted and grabbed after each change.
    for (QWidget* active : {&window, &other, &window}) {
        active->activateWindow();
        QTest::qWait(50);
        // repaint paints at once, so the grab shows the palette in force after the activation
        // change.
        button.repaint();
        const QImage shot = vctest::Grab(&button);
        // No black text: the grey one is 109.
        EXPECT_EQ(vctest::CountBetween(shot, shot.rect(), 0, 60), 0) << (active == &window ? "active" : "inactive");
        // A channel range of 100 to 120 around the grey value of 109 proves the text is drawn
        // grey, not only not black.
        EXPECT_GT(vctest::CountBetween(shot, shot.rect(), 100, 120), 0) << "no grey text";
        EXPECT_EQ(button.palette().color(QPalette::ButtonText), GetSysColor(COLOR_GRAYTEXT));
    }
}

TEST(Look, StandardButtonsReadInChinese) {
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes |
                             QDialogButtonBox::No);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    // The Yes and No texts carry mnemonics written as (&Y) and (&N).
    EXPECT_EQ(buttons.button(QDialogButtonBox::Yes)->text(), QStringLiteral("是(&Y)"));
    EXPECT_EQ(buttons.button(QDialogButtonBox::No)->text(), QStringLiteral("否(&N)"));
}

TEST(UiBridge, WorkerCallsRunOnTheUiThreadAndWait) {
    QObject target;
    std::atomic<bool> done{false};
    Qt::HANDLE ranOn = nullptr;
    int result = 0;
    std::thread worker([&] {
        // UiCall blocks the worker until the lambda has run on the UI thread and hands back its
        // return value.
        result = UiCall(&target, [&] {
            ranOn = QThread::currentThreadId();
            return 42;
        });
        // The call has run by the time it returns.
        EXPECT_NE(ranOn, nullptr);
        UiCall(&target, [&] { ++result; });
        done = true;
    });
    // qWaitFor spins the UI thread's event loop, which is what lets the worker's calls run;
    // without it the worker would wait with no way to finish within the 5000 ms limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 5000));
    worker.join();
    EXPECT_EQ(ranOn, QThread::currentThreadId());
    // 42 returned by the first call plus the increment from the second gives 43.
    EXPECT_EQ(result, 43);

    // On the UI thread the call is direct: no event loop is needed.
    EXPECT_EQ(UiCall([] { return 7; }), 7);
}

TEST(MessageBox, ScriptAnswersInOrderAndRecords) {
    // Scripted answers are consumed in the order given, one per shown box.
    MessageBoxScript script({QMessageBox::Cancel, QMessageBox::Yes});
    EXPECT_EQ(AppMessageBox::Show(nullptr, QStringLiteral("确定要清除列表吗？"), QStringLiteral("Vellumcast"),
                                  QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel),
              QMessageBox::Cancel);
    EXPECT_EQ(AppMessageBox::Show(nullptr, QStringLiteral("b"), QStringLiteral("t"), QMessageBox::Question,
                                  QMessageBox::Yes | QMessageBox::No),
              QMessageBox::Yes);
    EXPECT_EQ(script.Pending(), 0);
    // With the script used up, Show returns NoButton without opening a real box, and the call is
    // still recorded.
    EXPECT_EQ(AppMessageBox::Show(nullptr, QStringLiteral("c"), QStringLiteral("t"), QMessageBox::Information,
                                  QMessageBox::Ok),
              QMessageBox::NoButton);
    const auto shown = script.Shown();
    // All three calls appear in Shown, the unanswered one included, each with its text, title,
    // icon, buttons and answer.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, QStringLiteral("确定要清除列表吗？"));
    EXPECT_EQ(shown[0].title, QStringLiteral("Vellumcast"));
    EXPECT_EQ(shown[0].icon, QMessageBox::Warning);
    EXPECT_EQ(shown[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(shown[1].answer, QMessageBox::Yes);
}

TEST(MessageBox, UnscriptedBoxIsARealModalBox) {
    QString seenText, seenTitle;
    QStringList seenButtons;
    QTimer poll;
    // Show blocks in the box's own event loop, so a timer polls every 10 ms for the modal box,
    // records what it shows and clicks No.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        poll.stop();
        seenText = box->text();
        seenTitle = box->windowTitle();
        for (QAbstractButton* b : box->buttons()) seenButtons << b->text();
        box->button(QMessageBox::No)->click();
    });
    poll.start(10);
    auto answer = AppMessageBox::Show(nullptr, QStringLiteral("转换，不允许此操作。"), QStringLiteral("Vellumcast"),
                                      QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    // Yes is passed as the default button, but the answer is the button actually clicked.
    EXPECT_EQ(answer, QMessageBox::No);
    EXPECT_EQ(seenText, QStringLiteral("转换，不允许此操作。"));
    EXPECT_EQ(seenTitle, QStringLiteral("Vellumcast"));
    EXPECT_TRUE(seenButtons.contains(QStringLiteral("是(&Y)")));
    EXPECT_TRUE(seenButtons.contains(QStringLiteral("否(&N)")));
}
