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

// Names and sizes are checked before the keyring is asked, so a bad call is
// refused as such even with no keyring at all.
void expectRefusedWithoutKeyring() {
    const HalvexKeychainSecretStore store("com.halvexsw.Tervalane.site-passwords",
                                          HalvexKeychainSecretStore::Storage::deviceOnly);
    const std::vector<std::uint8_t> data{'p', 'w'};
    const struct {
        std::function<void()> call;
        HalvexSecurityError error;
    } cases[] = {
        {[&] { store.read("alice"); }, HalvexSecurityError::operation(-25291)},
        {[&] { store.readWithoutUserInteraction("alice"); },
         HalvexSecurityError::operation(-25291)},
        {[&] { store.write(data, "alice"); }, HalvexSecurityError::operation(-25291)},
        {[&] { store.remove("alice"); }, HalvexSecurityError::operation(-25291)},
        {[&] { store.read(""); }, HalvexSecurityError::invalidConfiguration()},
        {[&] { store.readWithoutUserInteraction("a\tb"); },
         HalvexSecurityError::invalidConfiguration()},
        {[&] { store.write(data, std::string(513, 'a')); },
         HalvexSecurityError::invalidConfiguration()},
        {[&] { store.write({}, "alice"); }, HalvexSecurityError::invalidConfiguration()},
        {[&] { store.remove("a\u200Bb"); }, HalvexSecurityError::invalidConfiguration()},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "succeeded without a keyring";
        } catch (const HalvexSecurityError& error) {
            EXPECT_EQ(error, c.error) << error.description();
        }
    }
}

// First in this file: a process keeps the session bus it once reached, and a
// failed connection is not kept (CTest runs each test in its own process anyway).
TEST(HalvexKeychainSecretStoreWithoutService, NoSessionBus) {
    tervalane::testing::TemporaryFolder folder;
    tervalane::testing::ScopedEnvironment environment;
    environment.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder.file("no-bus"));
    expectRefusedWithoutKeyring();
}

TEST(HalvexKeychainSecretStoreWithoutService, BusWithoutSecretService) {
    expectRefusedWithoutKeyring();
}

} // namespace
} // namespace halvex
