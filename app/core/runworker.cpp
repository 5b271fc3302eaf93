#include "runworker.h"

#include "folderturn.h"

namespace vc {

bool RunWorker::Begin(IBusyReport& busy, const std::function<void()>& prepare, std::function<void()> body,
                      bool onThisThread) {
    if (active) return false;
    Join();  // the previous worker has done its last step: this returns at once
    prepare();
    stop = false;
    running = true;
    active = true;
    busy.ReportBusy(true);
    // A stop also ends a wait for a folder's turn at once.
    auto run = [this, body = std::move(body)] {
        const vc::fs::TurnStop waits(stop);
        body();
    };
    if (onThisThread) run();
    else thread_ = std::thread(std::move(run));
    return true;
}

void RunWorker::Join() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace vc
