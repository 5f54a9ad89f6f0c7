#pragma once

#include "platform/qt/EventLoop.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace tervalane {

// co_await onWorker(context, pool, work): runs blocking work (a store call, a
// file walk) on one of pool's threads, then goes on on the main thread in a
// later turn of its event loop with work's result, or with its exception
// thrown there. The main thread never waits for the work. When context is
// gone by then, the coroutine is never resumed, so no continuation runs on a
// destroyed model. A pool of one thread keeps the calls in the order asked.
template <class Work> auto onWorker(QObject* context, QThreadPool& pool, Work work) {
    using Result = std::invoke_result_t<Work&>;
    static_assert(!std::is_void_v<Result>, "work returns its result");

    struct Awaiter {
        QPointer<QObject> context;
        QThreadPool* pool;
        Work work;
        // Written by the worker before it posts the resumption, read after it.
        std::optional<Result> result;
        std::exception_ptr error;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> coroutine) {
            pool->start([this, coroutine, context = context] {
                try {
                    result.emplace(work());
                } catch (...) {
                    error = std::current_exception();
                }
                postTo(QCoreApplication::instance(), [context, coroutine] {
                    if (context)
                        coroutine.resume();
                });
            });
        }
        Result await_resume() {
            if (error)
                std::rethrow_exception(error);
            return std::move(*result);
        }
    };
    TERVALANE_ASSERT_MAIN_THREAD();
    return Awaiter{context, &pool, std::move(work), std::nullopt, nullptr};
}

} // namespace tervalane
