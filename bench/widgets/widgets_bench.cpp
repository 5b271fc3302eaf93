// 10,000 updates of one row's status cell from a worker thread through the UI bridge, on the
// percentage list (10,000 rows, bar column 4) and on a plain QTreeWidget with the same rows.
// Reports the time of all updates and the longest time the UI thread did not answer.
//
//     bench_widgets [runs]
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "progresslistctrl.h"
#include "ui/look.h"
#include "ui/uibridge.h"

namespace {

// kRow is 5000 and kColumn is 4.
constexpr int kRows = 10000;
constexpr int kUpdates = 10000;
constexpr int kRow = 5000;
constexpr int kColumn = 4;

// Per run: wall time of all updates including the final repaint, the longest watchdog wait in
// milliseconds, and the viewport's paint events.
struct Result {
    double seconds;
    double worstStallMs;
    int paints;
};

// Counts the viewport's paint events.
class PaintCounter : public QObject {
public:
    int paints = 0;
    // Returns false so each paint still reaches the viewport; the filter only counts.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Refills list, then times kUpdates worker-thread updates of one cell while a watchdog measures
// UI-thread latency. When progress is set, updates go through SetItemText of vc::CProgressListCtrl
// instead of through the item. Runs on the UI thread.
Result Run(QTreeWidget* list, bool progress) {
    list->clear();
    list->setColumnCount(5);
    list->setHeaderLabels({"文件", "页数", "范围", "输出", "状态"});
    QList<QTreeWidgetItem*> items;
    items.reserve(kRows);
    for (int r = 0; r < kRows; ++r) {
        auto* item = new QTreeWidgetItem;
        item->setText(0, QStringLiteral("文档%1.pdf").arg(r));
        item->setText(1, QString::number(r % 300 + 1));
        item->setText(2, QStringLiteral("全部"));
        item->setText(3, QStringLiteral("~/Quenmark/Vellumcast/"));
        item->setText(4, QStringLiteral("-"));
        items << item;
    }
    list->addTopLevelItems(items);
    // Centres the updated row so its changes repaint; processEvents lets the first layout and
    // paint finish before counting starts.
    list->scrollToItem(list->topLevelItem(kRow), QAbstractItemView::PositionAtCenter);
    QApplication::processEvents();

    PaintCounter counter;
    list->viewport()->installEventFilter(&counter);

    // The watchdog asks the UI thread for an answer every 2 ms and keeps the longest wait.
    std::atomic<bool> done{false};
    std::atomic<long long> worstNs{0};
    std::thread watchdog([&] {
        while (!done) {
            const auto sent = std::chrono::steady_clock::now();
            // Shared ownership keeps the flag alive when the watchdog stops waiting before the
            // queued lambda has run.
            auto answered = std::make_shared<std::atomic<bool>>(false);
            QMetaObject::invokeMethod(
                qApp, [answered] { *answered = true; }, Qt::QueuedConnection);
            while (!*answered && !done) std::this_thread::sleep_for(std::chrono::microseconds(100));
            if (*answered) {
                const auto waited = std::chrono::steady_clock::now() - sent;
                // Only this thread writes worstNs, so the load-then-store maximum does not race.
                worstNs = std::max(worstNs.load(), static_cast<long long>(std::chrono::nanoseconds(waited).count()));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    QElapsedTimer clock;
    clock.start();
    std::atomic<bool> workerDone{false};
    std::thread worker([&] {
        auto* progressList = progress ? static_cast<vc::CProgressListCtrl*>(list) : nullptr;
        QTreeWidgetItem* row = list->topLevelItem(kRow);
        for (int i = 0; i < kUpdates; ++i) {
            // Cycles through 1..100, so consecutive updates always change the text.
            const QString text = QString::number(i % 100 + 1);
            if (progressList) {
                vc::ui::UiCall(list, [&] { progressList->SetItemText(kRow, kColumn, text); });
            } else {
                vc::ui::UiCall(list, [&] { row->setText(kColumn, text); });
            }
        }
        workerDone = true;
    });
    while (!workerDone) QApplication::processEvents(QEventLoop::AllEvents, 5);
    worker.join();
    QApplication::processEvents();  // the last repaint belongs to the run
    const double seconds = clock.nsecsElapsed() / 1e9;
    // Stopped only after the timing ends, so the worst wait covers the final repaint too.
    done = true;
    watchdog.join();
    // Drains probes and paints still queued before the filter is removed and the counter goes out
    // of scope.
    QApplication::processEvents();
    list->viewport()->removeEventFilter(&counter);
    return {seconds, worstNs / 1e6, counter.paints};
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric or non-positive argument still gives 1 run; no argument gives 3.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    vc::ui::PrepareApplication();
    // Qt sees only the program name, so the runs argument never reaches Qt's option parsing.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    vc::ui::InstallLook(app);

    QTreeWidget plain;
    vc::CProgressListCtrl bars;
    bars.SetProgressColumn(kColumn);
    for (QTreeWidget* list : {static_cast<QTreeWidget*>(&plain), static_cast<QTreeWidget*>(&bars)}) {
        list->resize(700, 400);
        list->show();
    }
    // Best times start at 1e9 seconds so each list's first run replaces them.
    Result best[2] = {{1e9, 0, 0}, {1e9, 0, 0}};
    double worst[2] = {0, 0};
    for (int run = 0; run < runs; ++run) {
        for (int k = 0; k < 2; ++k) {
            const Result r = Run(k == 0 ? &plain : static_cast<QTreeWidget*>(&bars), k == 1);
            if (r.seconds < best[k].seconds) best[k] = r;
            // The stall figure is the worst over all runs, not the stall of the fastest run.
            worst[k] = std::max(worst[k], r.worstStallMs);
        }
    }
    std::printf("%d updates of one status cell from a worker, %d rows, best of %d runs\n", kUpdates, kRows, runs);
    const char* names[2] = {"plain QTreeWidget", "CProgressListCtrl"};
    for (int k = 0; k < 2; ++k) {
        std::printf("  %-18s %7.3f s  %6.1f us/update  %5d paints  UI thread silent at most %.1f ms\n", names[k],
                    best[k].seconds, best[k].seconds * 1e6 / kUpdates, best[k].paints, worst[k]);
    }
    // The ratio is CProgressListCtrl time over plain QTreeWidget time, both taken from the best
    // runs.
    std::printf("  ratio %.2f (target <= 1.5), longest silence %.1f ms (target <= 50)\n",
                best[1].seconds / best[0].seconds, std::max(worst[0], worst[1]));
    return 0;
}
