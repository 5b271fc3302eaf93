// Calls from worker threads into the windows. A call made on the thread that owns the target
// runs at once; from any other thread it is queued to that thread and the caller waits until it
// has run, and gets its result. The owning (UI) thread must therefore never wait for a worker
// that may be inside UiCall (join it only from its finished signal, or after the worker stopped
// calling).
//
//     int rows = vc::ui::UiCall(list, [&] { list->SetItemText(row, 4, QString::number(pct)); return 0; });
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <type_traits>
#include <utility>

namespace vc::ui {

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
