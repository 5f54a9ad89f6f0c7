#include "kit/HalvexKeychainSecretStore.h"
#include "kit/HalvexSecurityError.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"

#include <functional>
#include <gtest/gtest.h>

namespace halvex {
namespace {

// Runs under with-keyring.sh --without-secret-service: a session bus on which
// nothing provides the Secret Service.

void expectEveryOperationUnavailable() {
    const HalvexKeychainSecretStore store("com.halvexsw.Tervalane.site-passwords",
                                          HalvexKeychainSecretStore::Storage::deviceOnly);
    const std::vector<std::uint8_t> data{'p', 'w'};
    const std::function<void()> calls[] = {
        [&] { store.read("alice"); },
        [&] { store.readWithoutUserInteraction("alice"); },
        [&] { store.write(data, "alice"); },
        [&] { store.remove("alice"); },
    };
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "succeeded without a keyring";
        } catch (const HalvexSecurityError& error) {
            EXPECT_EQ(error.description(),
                      "The device’s secure storage is unavailable. Try again or contact Halvex "
                      "support with security error -25291.");
        }
    }
}

// First in this file: a process keeps the session bus it once reached, and a
// failed connection is not kept (CTest runs each test in its own process anyway).
TEST(HalvexKeychainSecretStoreWithoutService, NoSessionBus) {
    tervalane::testing::TemporaryFolder folder;
    tervalane::testing::ScopedEnvironment environment;
    environment.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder.file("no-bus"));
    expectEveryOperationUnavailable();
}

TEST(HalvexKeychainSecretStoreWithoutService, BusWithoutSecretService) {
    expectEveryOperationUnavailable();
}

} // namespace
} // namespace halvex
