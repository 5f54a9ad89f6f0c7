#pragma once

#include "kit/HalvexHTTPClient.h"
#include "platform/qt/EventLoop.h"

#include <QCoreApplication>
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace halvex {

// The outcome of one request to the maker's service, handed to the coroutine
// that waits for it on the main thread.
struct HalvexPendingReply {
    std::optional<HalvexHTTPResult> result;
    std::coroutine_handle<> waiter;

    struct Awaiter {
        std::shared_ptr<HalvexPendingReply> pending;
        bool await_ready() const noexcept { return pending->result.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) { pending->waiter = waiter; }
        HalvexHTTPResult await_resume() const { return std::move(*pending->result); }
    };

    // Called once, on the request's worker or on the cancelling thread.
    // Resumed through the application in a later turn of the main loop, so a
    // service gone meanwhile still lets the coroutine end.
    static HalvexHTTPCompletion completion(std::shared_ptr<HalvexPendingReply> pending) {
        return [pending](HalvexHTTPResult result) {
            tervalane::postTo(QCoreApplication::instance(),
                              [pending, result = std::move(result)]() mutable {
                                  pending->result = std::move(result);
                                  if (auto waiter = std::exchange(pending->waiter, {}))
                                      waiter.resume();
                              });
        };
    }
};

} // namespace halvex
