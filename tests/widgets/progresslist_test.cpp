// The percentage list: what each cell text draws, the painted pixels, and repaints of single cells.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QPaintEvent>
#include <QTest>

#include <atomic>
#include <thread>

#include "gui.h"
#include "progresslistctrl.h"
#include "ui/uibridge.h"

using vc::CProgressListCtrl;
using vc::ProgressCell;
using vc::ProgressCellFor;

// Numbers from 1 to 100 get a bar and a "%" appended. Leading zeros, a leading space and trailing
// text are accepted, and "00%" gives 100. 0, 101 and negatives get no bar and keep their text.
// Non-numbers have value 0, and a number too large for int is clamped to 2147483647 without a bar.
TEST(ProgressCell, TextToBarAndDrawnText) {
    struct Case {
        const char* text;
        ProgressCell cell;
    } cases[] = {
        {"37", {true, 37, "37%"}},    {"1", {true, 1, "1%"}},
        {"100", {true, 100, "100%"}}, {"00%", {true, 100, "100%"}},
        {"0037", {true, 37, "37%"}},  {" 5", {true, 5, "5%"}},
        {"12 页", {true, 12, "12%"}}, {"0", {false, 0, "0"}},
        {"101", {false, 101, "101"}}, {"-3", {false, -3, "-3"}},
        {"完成", {false, 0, "完成"}}, {"-", {false, 0, "-"}},
        {"", {false, 0, ""}},         {"99999999999", {false, 2147483647, "99999999999"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ProgressCellFor(QString::fromUtf8(c.text)), c.cell);
    }
}

namespace {

// The bar colour is the same value the selection colour is compared with below.
const QColor kBar(51, 153, 255);
const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);

class ProgressListTest : public ::testing::Test {
protected:
    void SetUp() override {
        list.setColumnCount(5);
        list.setHeaderLabels({"文件", "页数", "范围", "输出", "状态"});
        // Every column is 101 pixels wide, which gives the bar arithmetic below its numbers.
        for (int c = 0; c < 5; ++c) list.header()->resizeSection(c, 101);
        for (int r = 0; r < 9; ++r) {
            auto* item = new QTreeWidgetItem(&list);
            item->setText(0, QStringLiteral("doc%1.pdf").arg(r));
        }
        list.SetProgressColumn(4);
        list.setCurrentItem(list.topLevelItem(8));  // its focus frame stays off the probed rows
        list.resize(560, 260);
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    }
    // The bar column's cell of a row in viewport pixels, and the viewport's picture.
    QRect Cell(int row) { return list.visualRect(list.model()->index(row, 4)); }
    QImage Shot() { return vctest::Grab(list.viewport()); }

    CProgressListCtrl list;
};

}  // namespace

TEST_F(ProgressListTest, BarCellsPaintOutlineBarAndWhiteBeyond) {
    struct Case {
        const char* text;
        int value;  // 0: no bar
    } cases[] = {{"37", 37}, {"1", 1}, {"100", 100}, {"00%", 100}, {"0", 0}, {"101", 0}, {"完成", 0}, {"", 0}};
    int row = 0;
    // Case i goes into row i of the bar column.
    for (const Case& c : cases) list.SetItemText(row++, 4, QString::fromUtf8(c.text));
    const QImage img = Shot();
    row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QRect cell = Cell(row++);
        const int l = cell.x(), t = cell.y(), w = cell.width();
        const int probeY = t + 1;  // first row inside the outline, above any text
        if (c.value) {
            EXPECT_EQ(vctest::PixelAt(img, l, t + cell.height() / 2), kBlack);  // left edge of the outline
            EXPECT_EQ(vctest::PixelAt(img, l + w / 2, t), kBlack);              // top edge
            EXPECT_EQ(vctest::PixelAt(img, l + w / 2, cell.bottom()), kBlack);  // bottom edge
            // With w = 101 and 37, the bar ends at l + 1 + 37 = l + 38. With 100 it would end at l
            // + 102, past the cell, so the probe is clamped to the cell's last column and the
            // white check is skipped.
            const int barEnd = l + 1 + w * c.value / 100;                       // exclusive
            EXPECT_EQ(vctest::PixelAt(img, l + 1, probeY), kBar);
            EXPECT_EQ(vctest::PixelAt(img, std::min(barEnd, cell.right() + 1) - 1, probeY), kBar);
            if (barEnd < cell.right()) {
                EXPECT_EQ(vctest::PixelAt(img, barEnd, probeY), kWhite);
            }
            // A full bar covers the right edge, so the outline is checked there only below 100.
            if (c.value < 100) {
                EXPECT_EQ(vctest::PixelAt(img, cell.right(), probeY), kBlack);  // right edge
            }
        } else {
            // Cells without a bar have no outline either: both edges are white.
            EXPECT_EQ(vctest::CountColor(img, cell, kBar), 0);
            EXPECT_EQ(vctest::PixelAt(img, l, probeY), kWhite);
            EXPECT_EQ(vctest::PixelAt(img, cell.right(), probeY), kWhite);
        }
        // Text is drawn, centred, exactly when there is some: dark pixels in the middle band only.
        const QRect middle(l + w / 4, t + 2, w / 2, cell.height() - 4);
        const QRect sides = QRect(l + 2, t + 2, w / 8, cell.height() - 4);
        const int dark = vctest::CountDark(img, middle);
        if (*c.text) {
            EXPECT_GT(dark, 0);
        } else {
            EXPECT_EQ(dark, 0);
        }
        if (!c.value) {
            EXPECT_EQ(vctest::CountDark(img, sides), 0);
        }
    }
}

// In selected rows the bar column keeps the window colour, while column 1 shows the selection
// colour. The bar itself is still drawn in the selected row with a bar.
TEST_F(ProgressListTest, SelectedRowKeepsTheBarColumnWhite) {
    list.SetItemText(2, 4, QStringLiteral("37"));
    list.SetItemText(3, 4, QStringLiteral("完成"));
    list.topLevelItem(2)->setSelected(true);
    list.topLevelItem(3)->setSelected(true);
    const QImage img = Shot();
    for (int row : {2, 3}) {
        const QRect cell = Cell(row);
        // Beyond the bar, and near the cell's right end: the window colour, not the selection's.
        EXPECT_EQ(vctest::PixelAt(img, cell.right() - 3, cell.y() + 2), kWhite);
        const QRect name = list.visualRect(list.model()->index(row, 1));
        EXPECT_EQ(vctest::PixelAt(img, name.right() - 3, name.y() + 2), QColor(51, 153, 255));
    }
    const QRect cell = Cell(2);
    EXPECT_EQ(vctest::PixelAt(img, cell.x() + 5, cell.y() + 1), kBar);
}

TEST_F(ProgressListTest, DefaultBarColumnIsTheFirst) {
    CProgressListCtrl fresh;
    EXPECT_EQ(fresh.GetProgressColumn(), 0);
}

// PaintSpy adds up every region painted on the viewport, to show that a text change from another
// thread repaints only its own cell.
TEST_F(ProgressListTest, WorkerUpdateRepaintsOnlyThatCell) {
    struct PaintSpy : QObject {
        QRegion painted;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
            return false;
        }
    } spy;
    // Pending paints are flushed before the spy is installed, so only paints caused by the update
    // are counted.
    QApplication::processEvents();
    list.viewport()->installEventFilter(&spy);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        vc::ui::UiCall(&list, [&] { list.SetItemText(5, 4, QStringLiteral("42")); });
        done = true;
    });
    // qWaitFor keeps the event loop turning while the worker runs, so the call it hands to UiCall
    // can reach the list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 5000));
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !spy.painted.isEmpty(); }, 2000));
    QApplication::processEvents();
    // The painted area must be exactly the one cell, not the row or the whole viewport.
    EXPECT_EQ(spy.painted.boundingRect(), Cell(5));
    EXPECT_EQ(list.GetItemText(5, 4), QStringLiteral("42"));
    EXPECT_GT(vctest::CountColor(Shot(), Cell(5), kBar), 0);
}

// Rows run 0 to 8 and columns 0 to 4. Anything outside is refused by SetItemText and reads back as
// an empty string.
TEST_F(ProgressListTest, ItemTextOutsideTheListIsRefused) {
    EXPECT_FALSE(list.SetItemText(9, 0, QStringLiteral("x")));
    EXPECT_FALSE(list.SetItemText(0, 5, QStringLiteral("x")));
    EXPECT_FALSE(list.SetItemText(-1, 0, QStringLiteral("x")));
    EXPECT_EQ(list.GetItemText(99, 0), QString());
}
