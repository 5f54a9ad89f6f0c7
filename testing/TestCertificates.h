#pragma once

#include <string>

namespace tervalane::testing {

// A test certificate authority and one server certificate it signed, for
// localhost, 127.0.0.1 and ::1 (P-256 keys, valid for ten years). Made once
// per test process. Clients trust the CA by pointing SSL_CERT_FILE at
// caFile(); verification stays on.
struct TestCertificates {
    std::string caFile;
    std::string serverCertificate;
    std::string serverKey;
};

const TestCertificates& testCertificates();

} // namespace tervalane::testing
