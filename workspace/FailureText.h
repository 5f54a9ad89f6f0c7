#pragma once

#include <exception>
#include <string>

namespace tervalane {

// The user-facing description of a caught failure: every error enumeration
// gives it as what(); anything else has none.
inline std::string failureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return {};
    }
}

} // namespace tervalane
