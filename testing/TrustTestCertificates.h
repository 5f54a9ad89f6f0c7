#pragma once

#include "testing/ScopedEnvironment.h"

namespace tervalane::testing {

// Trusts the test CA for the life of the object; verification stays on.
class TrustTestCertificates {
public:
    TrustTestCertificates();

private:
    ScopedEnvironment environment_;
};

} // namespace tervalane::testing
