// What the file-list and watched-folder runs share around their work: one run at a time, on a
// worker thread or on the caller's, the flags the page polls and the stop request.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace vc {

// Told when a run starts (on the caller's thread, before the worker) and when it has ended
// (on the worker, as its last step): the page's button, its controls and the busy message.
class IBusyReport {
public:
    virtual ~IBusyReport() = default;
    virtual void ReportBusy(bool busy) = 0;
};

class RunWorker {
public:
    RunWorker() = default;
    ~RunWorker() { Join(); }
    RunWorker(const RunWorker&) = delete;
    RunWorker& operator=(const RunWorker&) = delete;

    // Begins a run: false, and nothing done, while the previous worker has not finished its
    // last step. Otherwise prepare() runs here (the run takes its setup), the flags are set,
    // busy hears ReportBusy(true), and body runs on a new worker thread, or here when
    // onThisThread. The body clears running and stop near its end and active last.
    bool Begin(IBusyReport& busy, const std::function<void()>& prepare, std::function<void()> body, bool onThisThread);
    // Waits for the worker (never from a thread that the worker's view calls block on).
    void Join();

    std::atomic<bool> running{false};  // from Begin until the body clears it near its end
    std::atomic<bool> stop{false};     // the stop request
    std::atomic<bool> active{false};   // from Begin until the body's last step is done

private:
    std::thread thread_;
};

}  // namespace vc
