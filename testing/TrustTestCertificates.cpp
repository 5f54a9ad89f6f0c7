/*
 * Points SSL_CERT_FILE at the test CA's file, creating the certificates if this is their first
 * use.
 */
#include "testing/TrustTestCertificates.h"

#include "testing/TestCertificates.h"

namespace tervalane::testing {

TrustTestCertificates::TrustTestCertificates() {
    environment_.set("SSL_CERT_FILE", testCertificates().caFile);
}

} // namespace tervalane::testing
