#pragma once

#include <exception>
#include <functional>

namespace tervalane {

// The one-shot completion of a connection attempt; main thread only.
class ConnectionAttempt {
public:
    // Called with the failure, or with nullptr on success.
    using Completion = std::function<void(std::exception_ptr)>;

    explicit ConnectionAttempt(Completion completion) : completion(std::move(completion)) {}

    // Delivers the outcome once; a later call does nothing.
    void finish(std::exception_ptr error) {
        if (!completion)
            return;
        // Cleared before the call, so a completion that finishes again is a no-op.
        Completion once = std::move(completion);
        completion = nullptr;
        once(std::move(error));
    }

    Completion completion;
};

} // namespace tervalane
