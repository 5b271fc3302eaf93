// Calls from worker threads into the windows.
//
// UiPost queues a call to the thread that owns the target and returns at once: for reports,
// which carry their values with them. Calls posted from one thread run in the order they were
// posted; one whose target is destroyed before it runs never runs, nor one without a target.
// On the owning thread the call runs at once.
//
// UiCall is for a call whose answer the worker needs: from any other thread it is queued to
// the owning thread and the caller waits until it has run, and gets its result. The owning (UI)
// thread must therefore never wait for a worker that may be inside UiCall (join it only from
// its finished signal, or after the worker stopped calling).
//
//     vc::ui::UiPost(page, [page, row, pct] { page->ShowProgress(row, pct); });
//     int rows = vc::ui::UiCall(list, [&] { return list->topLevelItemCount(); });
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <type_traits>
#include <utility>

namespace vc::ui {

template <class F>
void UiPost(QObject* target, F&& fn) {
    if (!target) return;
    if (QThread::currentThread() == target->thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(target, std::forward<F>(fn), Qt::QueuedConnection);
}

template <class F>
std::invoke_result_t<F> UiCall(QObject* target, F&& fn) {
    using R = std::invoke_result_t<F>;
    if (!target || QThread::currentThread() == target->thread()) return fn();
    if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(target, std::forward<F>(fn), Qt::BlockingQueuedConnection);
    } else {
        R result{};
        QMetaObject::invokeMethod(target, std::forward<F>(fn), Qt::BlockingQueuedConnection, &result);
        return result;
    }
}

// On the application's (UI) thread; directly when there is no application.
template <class F>
std::invoke_result_t<F> UiCall(F&& fn) {
    return UiCall(QCoreApplication::instance(), std::forward<F>(fn));
}

}  // namespace vc::ui
