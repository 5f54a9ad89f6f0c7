/*
 * Stores, reads and removes secrets through HalvexKeychainSecretStore and compares the outcome
 * with the state of the default keyring collection. An item is found by service and account
 * together: the service is fixed when a store is built, the account is passed with each call. The
 * helpers in tervalane::testing lock the collection, list its items and count unlock requests,
 * which shows effects the store itself does not report. Item counts are exact, so each test has to
 * begin with an empty collection.
 */
#include "kit/HalvexKeychainSecretStore.h"
#include "kit/HalvexSecurityError.h"
#include "testing/SecretServiceControl.h"

#include <functional>
#include <gtest/gtest.h>

namespace halvex {
namespace {

using Storage = HalvexKeychainSecretStore::Storage;
using Bytes = std::vector<std::uint8_t>;

const std::string service = "com.halvexsw.Tervalane.site-passwords";

Bytes bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// Passes only if the call throws exactly the invalid-configuration error. The text in "what" tells
// which case of a table failed.
void expectInvalidConfiguration(const std::function<void()>& call, const std::string& what) {
    try {
        call();
        ADD_FAILURE() << "accepted " << what;
    } catch (const HalvexSecurityError& error) {
        EXPECT_EQ(error, HalvexSecurityError::invalidConfiguration()) << what;
    }
}

TEST(HalvexKeychainSecretStore, NameRuleForServiceAndAccount) {
    // The limit of 512 counts UTF-8 bytes. "é" takes two, so 511 letters plus "é" make 513 bytes
    // and are refused although they are only 512 characters.
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {std::string(512, 's'), true},
        {std::string(510, 's') + "é", true}, // 512 bytes, fewer characters
        {"Grüße aus 東京", true},
        {std::string(513, 's'), false},
        {std::string(511, 's') + "é", false},
        {"", false},
        {"line\nfeed", false},
        {"tab\tbed", false},
        {"zero\u200Bwidth", false}, // a format character
        {"soft\u00ADhyphen", false},
        {"delete\x7F", false},
        {"broken\xFF", false}, // not UTF-8
    };
    const HalvexKeychainSecretStore store(service, Storage::deviceOnly);
    for (const auto& c : cases) {
        // Cut to 20 bytes so that a failure message does not print a name of 500 letters.
        const std::string shown = c.name.substr(0, 20);
        if (c.valid) {
            // The same name is tried as a service and then as an account, so one table covers both
            // uses.
            EXPECT_NO_THROW(HalvexKeychainSecretStore(c.name, Storage::deviceOnly)) << shown;
            store.write(bytesOf("pw"), c.name);
            EXPECT_EQ(store.read(c.name), bytesOf("pw")) << shown;
            store.remove(c.name);
            continue;
        }
        // A bad service name is refused by the constructor, before there is a store to call.
        expectInvalidConfiguration([&] { HalvexKeychainSecretStore(c.name, Storage::deviceOnly); },
                                   "service " + shown);
        expectInvalidConfiguration([&] { store.read(c.name); }, "read " + shown);
        expectInvalidConfiguration([&] { store.readWithoutUserInteraction(c.name); },
                                   "quiet read " + shown);
        expectInvalidConfiguration([&] { store.write(bytesOf("pw"), c.name); }, "write " + shown);
        expectInvalidConfiguration([&] { store.remove(c.name); }, "remove " + shown);
    }
    // Valid names were removed again and refused ones must never have been stored, so nothing may
    // be left.
    EXPECT_TRUE(tervalane::testing::defaultCollectionItems().empty());
}

TEST(HalvexKeychainSecretStore, MissingItemsAreNoError) {
    const HalvexKeychainSecretStore store(service, Storage::deviceOnly);
    EXPECT_EQ(store.read("nobody"), std::nullopt);
    EXPECT_EQ(store.readWithoutUserInteraction("nobody"), std::nullopt);
    EXPECT_NO_THROW(store.remove("nobody"));

    store.write(bytesOf("first"), "alice");
    // A second write for the same account replaces the first, even with data of another length.
    store.write(bytesOf("second, longer"), "alice");
    store.write(bytesOf("bob's"), "bob");
    const HalvexKeychainSecretStore other("com.halvexsw.Tervalane.usage-reporting",
                                          Storage::deviceOnly);
    other.write(bytesOf("other service"), "alice");

    EXPECT_EQ(store.read("alice"), bytesOf("second, longer"));
    EXPECT_EQ(store.readWithoutUserInteraction("alice"), bytesOf("second, longer"));
    EXPECT_EQ(other.read("alice"), bytesOf("other service"));
    // Three items from four writes: alice and bob of one service, and alice of the other.
    EXPECT_EQ(tervalane::testing::defaultCollectionItems().size(), 3u);

    store.remove("alice");
    EXPECT_EQ(store.read("alice"), std::nullopt);
    EXPECT_EQ(store.read("bob"), bytesOf("bob's"));
    EXPECT_EQ(other.read("alice"), bytesOf("other service"));
}

TEST(HalvexKeychainSecretStore, DataSizeLimits) {
    const HalvexKeychainSecretStore store(service, Storage::deviceOnly);
    expectInvalidConfiguration([&] { store.write({}, "alice"); }, "empty data");
    expectInvalidConfiguration(
        [&] { store.write(Bytes(HalvexKeychainSecretStore::maximumDataSize + 1, 'x'), "alice"); },
        "1 MiB and one byte");
    // Neither refused write may leave an item behind, not even an empty or shortened one.
    EXPECT_EQ(store.read("alice"), std::nullopt);

    // Every byte value, NUL included, survives the round trip.
    Bytes largest(HalvexKeychainSecretStore::maximumDataSize);
    // Since 7 and 256 share no factor, the products run through all 256 byte values before
    // repeating; i = 37 gives 259, stored as 3.
    for (std::size_t i = 0; i < largest.size(); ++i)
        largest[i] = static_cast<std::uint8_t>(i * 7);
    store.write(largest, "alice");
    EXPECT_EQ(store.read("alice"), largest);
}

TEST(HalvexKeychainSecretStore, LockedKeyringNeedsTheUserForTheUnattendedRead) {
    const HalvexKeychainSecretStore store(service, Storage::deviceOnly);
    store.write(bytesOf("secret"), "alice");
    // Locked only after the write, so the item exists and the lock is the one reason left for the
    // read to fail.
    tervalane::testing::lockDefaultCollection();

    try {
        store.readWithoutUserInteraction("alice");
        ADD_FAILURE() << "read a locked keyring";
    } catch (const HalvexSecurityError& error) {
        EXPECT_EQ(error, HalvexSecurityError::operation(keychainStatus::interactionNotAllowed));
        // The code is part of the text shown to the user, so the whole message is compared.
        EXPECT_EQ(error.description(), "Secure storage is locked or needs your authorization. "
                                       "Unlock your device and try again. (Security error "
                                       "-25308.)");
    }
    // The failed read must not have unlocked the collection on its way.
    EXPECT_TRUE(tervalane::testing::defaultCollectionLocked());
}

TEST(HalvexKeychainSecretStore, TheUnattendedWriteNeverUnlocks) {
    const HalvexKeychainSecretStore store(service, Storage::deviceOnly);
    // With the keyring open the unattended write works normally, so the failures below come from
    // the lock.
    store.writeWithoutUserInteraction(bytesOf("first"), "alice");
    EXPECT_EQ(store.readWithoutUserInteraction("alice"), bytesOf("first"));
    // Started before the attempts so that an unlock request made by either of them is counted.
    tervalane::testing::UnlockRequestWatch watch;
    tervalane::testing::lockDefaultCollection();

    // An existing item and a new one alike.
    for (const char* account : {"alice", "bob"}) {
        try {
            store.writeWithoutUserInteraction(bytesOf("second"), account);
            ADD_FAILURE() << "wrote to a locked keyring for " << account;
        } catch (const HalvexSecurityError& error) {
            EXPECT_EQ(error, HalvexSecurityError::operation(keychainStatus::interactionNotAllowed));
        }
    }
    EXPECT_EQ(watch.requests(), 0);
    // Still only the first item: the refused write for bob created nothing.
    EXPECT_EQ(tervalane::testing::defaultCollectionItems().size(), 1u);
    EXPECT_TRUE(tervalane::testing::defaultCollectionLocked());
}

} // namespace
} // namespace halvex
