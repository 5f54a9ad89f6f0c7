/*
 * Drives the keyring functions against a Secret Service and inspects the stored items through test
 * helpers. An item is found by its service and account together, and each call answers with a
 * KeyringStatus. The first test counts the items of the whole default collection, so that
 * collection must start out empty.
 */
#include "platform/Keyring.h"
#include "testing/SecretServiceControl.h"

#include <gtest/gtest.h>

namespace tervalane::platform {
namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(Keyring, OneItemPerAccountInTheDefaultCollectionWithoutTheSecretInItsLabel) {
    const std::string service = "com.halvexsw.Tervalane.tests";
    ASSERT_EQ(keyringWrite(service, "alice", bytesOf("first hunter2")), KeyringStatus::ok);
    // Writing to the same account again replaces the secret; the count below would be 2 if it
    // added an item.
    ASSERT_EQ(keyringWrite(service, "alice", bytesOf("second hunter2")), KeyringStatus::ok);

    auto items = testing::defaultCollectionItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].attributes.at("service"), service);
    EXPECT_EQ(items[0].attributes.at("account"), "alice");
    // Both secrets contain "hunter2", so one search finds either of them in the label.
    EXPECT_EQ(items[0].label.find("hunter2"), std::string::npos) << items[0].label;

    auto secret = keyringRead(service, "alice", KeyringInteraction::forbidden);
    EXPECT_EQ(secret.status, KeyringStatus::ok);
    EXPECT_EQ(secret.bytes, bytesOf("second hunter2"));

    EXPECT_EQ(keyringDelete(service, "alice"), KeyringStatus::ok);
    EXPECT_TRUE(testing::defaultCollectionItems().empty());
    // Deleting an absent item is a success, so callers need not look first.
    EXPECT_EQ(keyringDelete(service, "alice"), KeyringStatus::ok);
    EXPECT_EQ(keyringRead(service, "alice", KeyringInteraction::allowed).status,
              KeyringStatus::notFound);
}

TEST(Keyring, ReadWithoutInteractionNeverUnlocks) {
    const std::string service = "com.halvexsw.Tervalane.tests";
    ASSERT_EQ(keyringWrite(service, "bob", bytesOf("secret")), KeyringStatus::ok);
    testing::lockDefaultCollection();
    // Starts watching before the reads, so that an unlock they request is counted.
    testing::UnlockRequestWatch watch;

    auto secret = keyringRead(service, "bob", KeyringInteraction::forbidden);
    EXPECT_EQ(secret.status, KeyringStatus::needsUser);
    // A refused read hands out no partial secret.
    EXPECT_TRUE(secret.bytes.empty());
    // A locked collection still knows which items it has.
    EXPECT_EQ(keyringRead(service, "carol", KeyringInteraction::forbidden).status,
              KeyringStatus::notFound);
    // Neither read may ask for an unlock, whether the item exists or not.
    EXPECT_EQ(watch.requests(), 0);
    EXPECT_TRUE(testing::defaultCollectionLocked());

    // The interactive read asks; with no one to answer the prompt (no desktop
    // here) it is dismissed, which also needs the user.
    EXPECT_EQ(keyringRead(service, "bob", KeyringInteraction::allowed).status,
              KeyringStatus::needsUser);
    EXPECT_GE(watch.requests(), 1);
}

} // namespace
} // namespace tervalane::platform
