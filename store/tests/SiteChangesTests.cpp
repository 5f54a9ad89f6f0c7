/*
 * Drives changes to stored sites whose password lives in the keyring, outside the database, so one
 * change touches two places that cannot commit together. The fixture starts each test with one
 * site and its password. Tests then pass the store the copy they last saw, and look at both sides
 * through the raw rows and the keyring items. The later tests make a commit or a keyring change
 * fail, to show what is undone and what is reported when undoing fails too.
 */
#include "FailingVaultStore.h"
#include "SiteTesting.h"
#include "StoreTesting.h"
#include "kit/HalvexKeychainSecretStore.h"
#include "kit/HalvexSecurityError.h"
#include "store/SitePasswords.h"
#include "testing/SecretServiceControl.h"

#include <functional>
#include <gtest/gtest.h>

namespace tervalane {
namespace {

using testing::FailingSecretStore;
using testing::failureOf;
using testing::ftpSite;
using testing::itemOf;
using testing::Outcome;
using testing::outcomeOf;
using testing::sftpSite;
using Failure = StoreFailure::Case;

const halvex::HalvexKeychainSecretStore& keyring = testing::siteKeyring();

class SiteChanges : public testing::FailingVaultStore {
protected:
    void SetUp() override {
        store.saveConnectedSite(site, std::nullopt, "old secret");
        FailingVaultStore::SetUp();
    }

    SavedSite site = sftpSite();
};

// The account is a digest of the sign-in identity, so an edit that alters it would orphan the old
// item. Host letter case is folded and keeps the password; a change of case in the user name does
// not, as that is taken as written. A private key drops it for another reason: such a site may not
// store a password.
TEST_F(SiteChanges, AnUpdateKeepsThePasswordOnlyWhileTheSignInIdentityStays) {
    const struct {
        const char* what;
        std::function<void(SavedSite&)> edit;
        bool keeps;
    } cases[] = {
        {"name", [](SavedSite& s) { s.name = "Renamed"; }, true},
        {"host letter case", [](SavedSite& s) { s.host = "Files.Example.COM"; }, true},
        {"explicit standard method", [](SavedSite& s) { s.sshMethod = "standard"; }, true},
        {"anonymous none to false", [](SavedSite& s) { s.anonymousFTP = false; }, true},
        {"starting folder", [](SavedSite& s) { s.startingDirectory = "/home"; }, true},
        {"another host", [](SavedSite& s) { s.host = "other.example.com"; }, false},
        {"user letter case", [](SavedSite& s) { s.username = "Alice"; }, false},
        {"port", [](SavedSite& s) { s.port = 2222; }, false},
        {"private key", [](SavedSite& s) { s.sshMethod = "privateKey"; }, false},
        {"new pin", [](SavedSite& s) { s.sshFingerprint = testing::pin('B'); }, false},
    };
    for (const auto& c : cases) {
        SavedSite before = sftpSite();
        store.saveConnectedSite(before, std::nullopt, "secret");
        SavedSite edited = before;
        c.edit(edited);
        store.updateSite(edited, before);
        EXPECT_EQ(store.sites().size(), 2u) << c.what;
        EXPECT_EQ(store.record("site", edited.id.text()), bytesOf(encodedSavedSite(edited).dump()))
            << c.what;
        EXPECT_EQ(store.password(edited),
                  c.keeps ? std::optional<std::string>("secret") : std::nullopt)
            << c.what;
        // A dropped password is deleted, never left behind under the old account.
        EXPECT_EQ(itemOf(before).has_value(), c.keeps) << c.what;
        // Removal clears the row's item as well, so the fixture's password is the one left at the
        // end.
        store.remove(edited);
    }
    EXPECT_EQ(tervalane::testing::defaultCollectionItems().size(), 1u);
}

// A caller hands over the copy it last saw, and the store refuses when its record differs. The
// copies tried are one renamed since, one deleted, and one that differs in nothing but an absent
// flag where false is stored. Reading a password is held to this as well as changing one.
TEST_F(SiteChanges, StaleCopiesChangeNothing) {
    SavedSite anonymous = ftpSite();
    anonymous.anonymousFTP = false;
    store.save(anonymous);
    SavedSite unset = anonymous;
    unset.anonymousFTP = std::nullopt;

    SavedSite renamedElsewhere = site;
    renamedElsewhere.name = "Renamed elsewhere";
    SavedSite stale = site;
    // From here on site and stale are outdated; renamedElsewhere is the copy that matches the
    // record.
    store.renameSite(site, renamedElsewhere.name);
    SavedSite deleted = sftpSite("Deleted");
    store.save(deleted);
    store.remove(deleted);

    const std::function<void(const SavedSite&)> changes[] = {
        [&](const SavedSite& s) { store.renameSite(s, "New"); },
        [&](const SavedSite& s) {
            SavedSite edited = s;
            edited.port = 2222;
            store.updateSite(edited, s);
        },
        [&](const SavedSite& s) { store.duplicateSite(s); },
        [&](const SavedSite& s) { store.remove(s); },
        [&](const SavedSite& s) { store.saveConnectedSite(s, s, "new secret"); },
        [&](const SavedSite& s) { store.savedPassword(s); },
        [&](const SavedSite& s) { store.updatePassword("new secret", s); },
        [&](const SavedSite& s) { store.forgetSavedPassword(s); },
    };
    const auto rows = raw->rows();
    for (const SavedSite& copy : {stale, deleted, unset}) {
        for (const auto& change : changes)
            EXPECT_EQ(failureOf([&] { change(copy); }), Failure::siteChanged) << copy.name;
        EXPECT_EQ(raw->rows(), rows);
        // The outdated copy still finds the item, because the name is not part of the account.
        EXPECT_EQ(itemOf(site), "old secret");
    }
    // An edit must keep the id of the copy it replaces.
    SavedSite otherID = renamedElsewhere;
    otherID.id = Uuid::random();
    EXPECT_EQ(failureOf([&] { store.updateSite(otherID, renamedElsewhere); }),
              Failure::siteChanged);
    EXPECT_EQ(failureOf([&] { store.saveConnectedSite(otherID, renamedElsewhere, std::nullopt); }),
              Failure::siteChanged);
    // A new site must be new.
    EXPECT_EQ(failureOf([&] { store.saveConnectedSite(renamedElsewhere, std::nullopt, "x"); }),
              Failure::siteChanged);
    EXPECT_EQ(raw->rows(), rows);
    EXPECT_EQ(tervalane::testing::defaultCollectionItems().size(), 1u);
}

TEST_F(SiteChanges, PasswordsFollowTheirRules) {
    SavedSite key = sftpSite("Key");
    key.sshMethod = "privateKey";
    SavedSite unpinned = sftpSite("Unpinned");
    unpinned.sshFingerprint = std::nullopt;
    SavedSite anonymous = ftpSite("Anonymous");
    anonymous.anonymousFTP = true;
    anonymous.username = "anonymous";
    for (const SavedSite& other : {key, unpinned, anonymous}) {
        EXPECT_EQ(outcomeOf([&] { store.saveConnectedSite(other, std::nullopt, "pw"); }),
                  Outcome(Failure::passwordNotSupported))
            << other.name;
        // The refusal covers the site as well as the password: no record is written.
        EXPECT_EQ(store.record("site", other.id.text()), std::nullopt) << other.name;
        store.save(other);
        EXPECT_EQ(outcomeOf([&] { store.updatePassword("pw", other); }),
                  Outcome(Failure::passwordNotSupported))
            << other.name;
        // Such a site has no saved password, and the keyring is not asked;
        // asking for the account's item directly still reads it.
        keyring.write(bytesOf("planted"), other.credentialAccount());
        // With reads set to fail, the empty result shows that savedPassword decided without the
        // keyring, and the throw from password shows that the switch works.
        vault->failReads = true;
        EXPECT_EQ(store.savedPassword(other), std::nullopt) << other.name;
        EXPECT_THROW(store.password(other), halvex::HalvexSecurityError) << other.name;
        vault->failReads = false;
        EXPECT_EQ(store.password(other), "planted") << other.name;
        store.forgetPassword(other);
    }

    EXPECT_EQ(outcomeOf([&] { store.updatePassword("tab\there", site); }),
              Outcome(TervalaneError::Case::invalidCredential));
    store.updatePassword("Grüße", site);
    EXPECT_EQ(store.savedPassword(site), "Grüße");

    // remember() needs a stored site of the same account.
    const std::function<void(SavedSite&)> otherIdentities[] = {
        [](SavedSite& s) { s.host = "x.org"; },
        [](SavedSite& s) { s.username = "mallory"; },
        [](SavedSite& s) { s.sshFingerprint = testing::pin('C'); },
        [](SavedSite& s) { s.id = Uuid::random(); },
    };
    for (const auto& edit : otherIdentities) {
        SavedSite other = site;
        edit(other);
        // No item may appear under the other account, since no stored site would own it.
        EXPECT_EQ(failureOf([&] { store.remember("pw", other); }), Failure::invalidRecord);
        EXPECT_EQ(itemOf(other), std::nullopt);
    }

    // An item that is not UTF-8 is refused and left in place.
    keyring.write(bytesOf("\xFF\xFE"), site.credentialAccount());
    EXPECT_EQ(failureOf([&] { store.savedPassword(site); }), Failure::invalidRecord);
    EXPECT_EQ(itemOf(site), "\xFF\xFE");

    store.forgetSavedPassword(site);
    EXPECT_EQ(store.savedPassword(site), std::nullopt);
    // Forgetting a password that is already gone is not an error.
    store.forgetSavedPassword(site);
    EXPECT_TRUE(tervalane::testing::defaultCollectionItems().empty());
}

TEST_F(SiteChanges, RenamingKeepsThePasswordAndCreatingSavesNone) {
    store.renameSite(site, "  Renamed");
    SavedSite renamed = site;
    // The local copy must follow the rename, spaces included, or the next call would be refused as
    // stale.
    renamed.name = "  Renamed";
    EXPECT_EQ(store.savedPassword(renamed), "old secret");
    EXPECT_EQ(failureOf([&] { store.renameSite(renamed, " \n"); }), Failure::invalidRecord);
    EXPECT_EQ(store.sites(), std::vector<SavedSite>{renamed});

    // A site made in the Sites window starts without a pin or an archive id.
    SavedSite imported = ftpSite();
    imported.originalID = Uuid::random();
    EXPECT_EQ(failureOf([&] { store.createSite(imported); }), Failure::invalidRecord);
    // sftpSite() comes with a pin, which makes it unfit here; the same kind of site passes below
    // once the pin is cleared.
    EXPECT_EQ(failureOf([&] { store.createSite(sftpSite()); }), Failure::invalidRecord);
    SavedSite created = sftpSite("Created");
    created.sshFingerprint = std::nullopt;
    store.createSite(created);
    // The id is already stored, so creating it again counts as a conflict and not as an update.
    EXPECT_EQ(failureOf([&] { store.createSite(created); }), Failure::siteChanged);
    EXPECT_EQ(store.sites(), (std::vector<SavedSite>{renamed, created}));
    EXPECT_EQ(tervalane::testing::defaultCollectionItems().size(), 1u);
}

// The keyring is written before the database commits, so a failed commit needs a second keyring
// change to undo the first: the replaced password is written back, or, if there was none, the new
// item is deleted. The caller sees the database failure.
TEST_F(SiteChanges, AFailedCommitPutsTheReplacedPasswordBack) {
    const auto rows = raw->rows();
    blockCommits();
    SavedSite renamed = site;
    renamed.name = "Renamed";
    EXPECT_EQ(failureOf([&] { store.saveConnectedSite(renamed, site, "new secret"); }),
              Failure::database);
    EXPECT_EQ(itemOf(site), "old secret");

    // A password that had no item before leaves none behind.
    const SavedSite fresh = ftpSite();
    EXPECT_EQ(failureOf([&] { store.saveConnectedSite(fresh, std::nullopt, "secret"); }),
              Failure::database);
    allowCommits();
    EXPECT_EQ(itemOf(fresh), std::nullopt);
    EXPECT_EQ(raw->rows(), rows);
    EXPECT_EQ(tervalane::testing::defaultCollectionItems().size(), 1u);
}

// Removing deletes the password before the commit and has to write it back when the commit fails.
// The update to carol would move the site to another account, and until that is committed the old
// account must keep its item.
TEST_F(SiteChanges, AFailedCommitKeepsTheSiteAndItsPassword) {
    const auto rows = raw->rows();
    blockCommits();
    EXPECT_EQ(failureOf([&] { store.remove(site); }), Failure::database);
    EXPECT_EQ(itemOf(site), "old secret");
    SavedSite otherUser = site;
    otherUser.username = "carol";
    EXPECT_EQ(failureOf([&] { store.updateSite(otherUser, site); }), Failure::database);
    EXPECT_EQ(itemOf(site), "old secret");
    allowCommits();
    EXPECT_EQ(raw->rows(), rows);

    // Once the database is free the same change goes through.
    store.remove(site);
    EXPECT_TRUE(store.sites().empty());
    EXPECT_EQ(itemOf(site), std::nullopt);
}

// When both sides fail, the database keeps its old rows while the keyring holds what the change
// left there, and the caller is told of that instead of the plain database failure.
TEST_F(SiteChanges, AFailedPutBackAsksForRecovery) {
    const auto rows = raw->rows();
    blockCommits();
    // The new password is written, then putting the old one back fails.
    vault->changesLeft = 1;
    // One keyring change is allowed. Writing "new secret" uses it up; the commit then fails, and
    // writing "old secret" back is the second change and is refused, so the new password stays.
    EXPECT_EQ(failureOf([&] { store.saveConnectedSite(site, site, "new secret"); }),
              Failure::credentialRecoveryRequired);
    EXPECT_EQ(itemOf(site), "new secret");
    EXPECT_EQ(StoreFailure(Failure::credentialRecoveryRequired).description(),
              "The site change could not be completed, and keyring recovery also failed. "
              "Check this site’s sign-in details before reconnecting.");

    // The password is deleted, then writing it back fails.
    vault->changesLeft = 1;
    // The allowance was spent and is set again. Deleting uses it up, so the item cannot be
    // restored and the site is left without a password.
    EXPECT_EQ(failureOf([&] { store.remove(site); }), Failure::credentialRecoveryRequired);
    EXPECT_EQ(itemOf(site), std::nullopt);
    allowCommits();
    // The database was rolled back both times.
    EXPECT_EQ(raw->rows(), rows);
}

} // namespace
} // namespace tervalane
