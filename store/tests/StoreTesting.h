#pragma once

#include "platform/Bytes.h"
#include "store/StoreFailure.h"

#include <optional>

namespace tervalane::testing {

inline Bytes operator""_bytes(const char* text, std::size_t size) {
    return Bytes(text, text + size);
}

// The StoreFailure case that action throws, or none when it succeeds.
template <class Action> std::optional<StoreFailure::Case> failureOf(Action&& action) {
    try {
        action();
    } catch (const StoreFailure& failure) {
        return failure.kind();
    }
    return std::nullopt;
}

} // namespace tervalane::testing
