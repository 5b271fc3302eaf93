#include "runworker.h"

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
    if (onThisThread) body();
    else thread_ = std::thread(std::move(body));
    return true;
}

void RunWorker::Join() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace vc
