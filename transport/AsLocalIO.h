#pragma once

#include "transport/TervalaneError.h"

#include <system_error>

namespace tervalane {

// Runs a platform file call and reports its failure as TervalaneError.localIO
// with the same errno.
template <class Call> decltype(auto) asLocalIO(Call&& call) {
    try {
        return call();
    } catch (const std::system_error& failure) {
        throw TervalaneError::localIO(failure.code().value());
    }
}

} // namespace tervalane
