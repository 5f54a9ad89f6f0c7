/*
 * Checks an installation record that is split in two: its identifier lies in the preferences, and
 * the identifier with a secret token lies in a keyring item. The Record helper opens both stores
 * directly, so a test can create an installation through the record class, then inspect or damage
 * either half behind its back. The rule tested throughout is that the halves must agree, or a new
 * installation is made. A locked or missing keyring is instead an error that leaves no identifier
 * behind.
 */
#include "kit/HalvexError.h"
#include "kit/HalvexSecurityError.h"
#include "kit/HalvexUsageInstallation.h"
#include "testing/ScopedEnvironment.h"
#include "testing/SecretServiceControl.h"
#include "testing/TemporaryFolder.h"

#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace halvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* bundle = "com.halvexsw.Tervalane";
// The channel is part of both this key and the account below, which keeps the records of different
// channels apart. The tests read the stores by these names, so they must change together with
// those the record class uses.
constexpr const char* identifierKey = "Halvex.Activity.Schedule.retail.Installation.v1";
constexpr const char* account = "retail.installation";

Bytes bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

bool isToken(const std::string& token) {
    // Exactly 64 lower case hexadecimal digits; upper case letters fail, in line with the damage
    // case that expects such a token to be replaced.
    return token.size() == 64 && token.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// One channel's record on a fresh preference domain and the test session's
// real keyring.
struct Record {
    // The home folder has to be redirected before the preferences are created, so they start
    // without an identifier.
    Record() {
        environment.home(home.path());
        preferences = std::make_shared<HalvexPreferences>(bundle);
    }

    // Builds a new object on each call, so a repeated installation() has to find its values in the
    // stores and cannot pass by remembering them.
    HalvexUsageInstallationRecord record() const {
        return {preferences, HalvexUsageInstallationRecord::deviceStore(bundle), "retail"};
    }
    std::optional<Bytes> item() const { return keyring.read(account); }
    std::optional<std::string> identifier() const {
        const auto value = preferences->object(identifierKey);
        // A missing value and one that is not a text both come back as nothing.
        return value && value->text() ? std::optional(*value->text()) : std::nullopt;
    }

    tervalane::testing::TemporaryFolder home;
    tervalane::testing::ScopedEnvironment environment;
    std::shared_ptr<HalvexPreferences> preferences;
    // A second way to the same keyring item, under the bundle name followed by .usage-reporting,
    // for reading and damaging it without the record class.
    const HalvexKeychainSecretStore keyring{std::string(bundle) + ".usage-reporting",
                                            HalvexKeychainSecretStore::Storage::deviceOnly};
};

TEST(HalvexUsageInstallation, IsMadeOnceThenKeptInBothHalves) {
    Record r;
    const HalvexUsageInstallation first = r.record().installation();
    EXPECT_TRUE(isToken(first.token));
    // The preference holds the identifier in lower case, while the keyring item checked below
    // holds the same one in upper case.
    EXPECT_EQ(r.identifier(), first.lowerCaseId());
    EXPECT_EQ(first.lowerCaseId().size(), 36u);

    // The item: {"id": upper case, "token"} under the service and account.
    const auto item = nlohmann::json::parse(r.item().value());
    // Comparing the whole object also shows that the item has no further fields.
    EXPECT_EQ(item, (nlohmann::json{{"id", first.id.text()}, {"token", first.token}}));
    // The loop asserts nothing when no item matches, so this flag makes a missing item fail the
    // test.
    bool found = false;
    for (const auto& stored : tervalane::testing::defaultCollectionItems())
        if (stored.attributes.count("account") && stored.attributes.at("account") == account) {
            found = true;
            EXPECT_EQ(stored.attributes.at("service"), "com.halvexsw.Tervalane.usage-reporting");
            // The token belongs in the secret part and must not appear in the item's label.
            EXPECT_EQ(stored.label.find(first.token), std::string::npos);
        }
    EXPECT_TRUE(found);

    EXPECT_EQ(r.record().installation(), first);
    // Another channel on the same preferences and keyring service gets its own identifier, and
    // making it leaves the first record as it was.
    const HalvexUsageInstallation other =
        HalvexUsageInstallationRecord(
            r.preferences, HalvexUsageInstallationRecord::deviceStore(bundle), "appstore")
            .installation();
    EXPECT_NE(other.id, first.id);
    EXPECT_EQ(r.record().installation(), first);
}

TEST(HalvexUsageInstallation, AnyBrokenHalfMakesANewRecord) {
    // Each case spoils one half and leaves the other as it was. Some values are readable but still
    // refused: an identifier in upper case, a token cut from 64 to 63 digits, or an item that is
    // valid by itself but carries an identifier different from the preference.
    const struct {
        const char* name;
        std::function<void(Record&, const HalvexUsageInstallation&)> damage;
    } cases[] = {
        {"preference deleted",
         [](Record& r, const auto&) {
             ASSERT_TRUE(r.preferences->set(identifierKey, {}));
         }},
        {"item deleted",
         [](Record& r, const auto&) {
             r.keyring.remove(account);
         }},
        {"preference in upper case",
         [](Record& r, const auto& old) {
             ASSERT_TRUE(r.preferences->set(identifierKey, old.id.text()));
         }},
        {"preference not a text",
         [](Record& r, const auto&) {
             ASSERT_TRUE(r.preferences->set(identifierKey, 7));
         }},
        {"token of 63 digits",
         [](Record& r, const auto& old) {
             r.keyring.write(HalvexUsageInstallation{old.id, old.token.substr(1)}.encoded(),
                             account);
         }},
        {"token in upper case",
         [](Record& r, const auto& old) {
             r.keyring.write(HalvexUsageInstallation{old.id, std::string(64, 'A')}.encoded(),
                             account);
         }},
        {"item not JSON",
         [](Record& r, const auto&) {
             r.keyring.write(bytesOf("not json"), account);
         }},
        {"item of another identifier",
         [](Record& r, const auto& old) {
             r.keyring.write(
                 HalvexUsageInstallation{tervalane::Uuid::random(), old.token}.encoded(), account);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Record r;
        const HalvexUsageInstallation old = r.record().installation();
        c.damage(r, old);
        const HalvexUsageInstallation made = r.record().installation();
        // A broken pair is not repaired from the half that survived; the identifier is new. The
        // checks after it show that both halves were rewritten to match and that the next call
        // keeps them.
        EXPECT_NE(made.id, old.id);
        EXPECT_TRUE(isToken(made.token));
        EXPECT_EQ(r.identifier(), made.lowerCaseId());
        EXPECT_EQ(HalvexUsageInstallation::decode(r.item().value()), made);
        EXPECT_EQ(r.record().installation(), made);
    }
}

TEST(HalvexUsageInstallation, ItemReadsEitherCaseOfTheIdentifier) {
    const auto id = tervalane::Uuid::random();
    const std::string token(64, 'f');
    // The identifier is accepted in either case inside the item, unlike in the preference, where
    // upper case makes a new record. The additional field x is ignored.
    for (const std::string& text : {id.text(), HalvexUsageInstallation{id, token}.lowerCaseId()}) {
        const std::string json = nlohmann::json{{"token", token}, {"id", text}, {"x", 1}}.dump();
        EXPECT_EQ(HalvexUsageInstallation::decode(bytesOf(json)),
                  (HalvexUsageInstallation{id, token}));
    }
    // The rows are an identifier that is a number, none at all, an array in place of an object,
    // and a text that is no UUID. Each must give nothing rather than throw.
    for (const char* json : {R"({"id": 5, "token": "ab"})", R"({"token": "ab"})", R"(["a"])",
                             R"({"id": "not-a-uuid", "token": "ab"})"})
        EXPECT_FALSE(HalvexUsageInstallation::decode(bytesOf(json))) << json;
}

// Each test has a session of its own, and a locked collection stays locked.
void expectLockedKeyringRefused(bool withItem) {
    Record r;
    // With an item, the preference is deleted after the record is made. That way an identifier
    // found at the end could come just from the refused call.
    if (withItem) {
        r.record().installation();
        ASSERT_TRUE(r.preferences->set(identifierKey, {}));
    }
    // Counted after the setup and before locking, so the later comparison shows whether the
    // refused call added or removed an item.
    const auto itemsBefore = tervalane::testing::defaultCollectionItems().size();
    // The watch starts before the collection is locked, so it covers the whole refused call.
    tervalane::testing::UnlockRequestWatch watch;
    tervalane::testing::lockDefaultCollection();
    ASSERT_TRUE(tervalane::testing::defaultCollectionLocked());
    try {
        // The call must throw. A returned record would mean that the locked keyring was treated
        // like a missing item or was unlocked on the way.
        r.record().installation();
        ADD_FAILURE() << "a locked keyring gave a record";
    } catch (const HalvexSecurityError& error) {
        EXPECT_EQ(error, HalvexSecurityError::operation(keychainStatus::interactionNotAllowed));
    }
    EXPECT_EQ(watch.requests(), 0);
    // The preference is not written when the keyring half fails, so no identifier is left without
    // its token.
    EXPECT_FALSE(r.identifier());
    EXPECT_EQ(tervalane::testing::defaultCollectionItems().size(), itemsBefore);
    EXPECT_TRUE(tervalane::testing::defaultCollectionLocked());
}

TEST(HalvexUsageInstallation, ALockedItemIsAnErrorAndNeverAsksToUnlock) {
    // The item exists here, so the call already meets the lock when it looks for the stored token.
    expectLockedKeyringRefused(true);
}

// Only the write reaches the locked collection here; it must not prompt either.
TEST(HalvexUsageInstallation, ALockedKeyringWithoutAnItemIsAnErrorAndNeverAsksToUnlock) {
    expectLockedKeyringRefused(false);
}

TEST(HalvexUsageInstallation, WithoutAKeyringStoreThereIsNoStorage) {
    Record r;
    // An empty name and one with a line break give no store at all, which the next step passes on
    // as nullopt.
    EXPECT_FALSE(HalvexUsageInstallationRecord::deviceStore(""));
    EXPECT_FALSE(HalvexUsageInstallationRecord::deviceStore("bad\nname"));
    try {
        // Without a store the record reports a storage error instead of keeping an identifier in
        // the preferences alone.
        HalvexUsageInstallationRecord(r.preferences, std::nullopt, "retail").installation();
        ADD_FAILURE() << "a record without a store";
    } catch (const HalvexError& error) {
        EXPECT_EQ(error, HalvexError::storage("Usage reporting storage is unavailable."));
    }
    EXPECT_FALSE(r.identifier());
}

} // namespace
} // namespace halvex
