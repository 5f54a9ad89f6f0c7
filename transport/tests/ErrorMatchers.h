#pragma once

#include "transport/TervalaneError.h"

#include <gtest/gtest.h>
#include <optional>

namespace tervalane::testing {

// Runs `action` and returns the case of the TervalaneError it throws; fails the
// test when it throws nothing or something else.
template <typename Action> std::optional<TervalaneError::Case> thrownCase(Action&& action) {
    try {
        action();
    } catch (const TervalaneError& error) {
        return error.kind();
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected exception: " << other.what();
    }
    return std::nullopt;
}

// The whole TervalaneError `action` throws, payload and text included.
template <typename Action> std::optional<TervalaneError> thrownError(Action&& action) {
    try {
        action();
    } catch (const TervalaneError& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected exception: " << other.what();
    }
    return std::nullopt;
}

} // namespace tervalane::testing
