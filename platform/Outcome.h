#pragma once

#include <exception>
#include <utility>
#include <variant>

namespace tervalane {

// The result of work that never fails to its waiter: the value, or the error
// it ended with, kept to be rethrown where it is looked at.
template <class T> class Outcome {
public:
    Outcome(T value) : state_(std::move(value)) {}
    Outcome(std::exception_ptr error) : state_(std::move(error)) {}

    bool succeeded() const { return state_.index() == 0; }
    // Throws the error when there is one.
    const T& value() const {
        if (!succeeded())
            std::rethrow_exception(std::get<1>(state_));
        return std::get<0>(state_);
    }
    // None after a success.
    std::exception_ptr error() const { return succeeded() ? nullptr : std::get<1>(state_); }

private:
    std::variant<T, std::exception_ptr> state_;
};

} // namespace tervalane
