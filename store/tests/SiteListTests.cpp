/*
 * Drives a real SiteStore in a temporary folder to fix what it accepts, stores and lists as saved
 * sites. Sites go in through save() or duplicateSite() and are read back through sites() or
 * record(), while outcomeOf() and failureOf() turn exceptions into values that can be compared.
 * Where a test needs rows that do not come from save(), a RawDatabase on the same database inserts
 * them directly, so that reading and limits are checked against content the store did not write.
 * The fixture gives each test a new folder and store.
 */
#include "RawDatabase.h"
#include "SiteTesting.h"
#include "StoreTesting.h"
#include "store/SiteStore.h"
#include "testing/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace tervalane {
namespace {

using testing::ftpSite;
using testing::Outcome;
using testing::outcomeOf;
using testing::sftpSite;
using Failure = StoreFailure::Case;
using Error = TervalaneError::Case;

class SiteList : public ::testing::Test {
protected:
    // The folder must stay declared before the store: members are built in this order and
    // destroyed in reverse, so the path exists before the store gets it and outlives the store.
    testing::TemporaryFolder folder;
    SiteStore store{folder.path()};
};

TEST_F(SiteList, ValidationRules) {
    // Applies one change to a valid site, so a refusal can come only from what the change touched.
    // ftpSite() draws a new id on each call, so the cases do not replace one another in the shared
    // store.
    const auto with = [](auto change) {
        SavedSite site = ftpSite();
        change(site);
        return site;
    };
    // An empty Outcome is what outcomeOf() returns when nothing was thrown. Failure and Error are
    // separate alternatives of the variant, so a case also fixes which exception type comes out.
    // The name limit counts bytes: 254 letters and the two bytes of "é" make 256, which still
    // passes.
    const struct {
        const char* what;
        SavedSite site;
        Outcome outcome;
    } cases[] = {
        {"leading blank kept", with([](SavedSite& s) { s.name = " Files"; }), {}},
        {"256-byte name", with([](SavedSite& s) { s.name = std::string(254, 'n') + "é"; }), {}},
        {"blank name", with([](SavedSite& s) { s.name = " \n\t\u3000"; }), Failure::invalidRecord},
        {"257-byte name", with([](SavedSite& s) { s.name = std::string(257, 'n'); }),
         Failure::invalidRecord},
        {"tab in name", with([](SavedSite& s) { s.name = "a\tb"; }), Failure::invalidRecord},
        {"zero width space", with([](SavedSite& s) { s.name = "a\u200Bb"; }),
         Failure::invalidRecord},
        {"method text", with([](SavedSite& s) { s.sshMethod = "Standard"; }),
         Failure::invalidRecord},
        {"known method", with([](SavedSite& s) { s.sshMethod = "agent"; }), {}},
        {"anonymous FTP",
         with([](SavedSite& s) {
             // With the flag set, the user name must be exactly this word in lower case; the next
             // two cases vary only the name and are refused.
             s.anonymousFTP = true;
             s.username = "anonymous";
         }),
         {}},
        {"anonymous, capital A", with([](SavedSite& s) {
             s.anonymousFTP = true;
             s.username = "Anonymous";
         }),
         Failure::invalidRecord},
        {"anonymous without user", with([](SavedSite& s) {
             // An empty user without the flag gives invalidCredential further down. With the flag
             // it is invalidRecord, so the flag decides which failure is reported.
             s.anonymousFTP = true;
             s.username = "";
         }),
         Failure::invalidRecord},
        {"anonymous SFTP", with([](SavedSite& s) {
             // The flag and name are those of the accepted case; only the protocol makes this one
             // invalid.
             s.mode = TransferProtocol::sftp;
             s.anonymousFTP = true;
             s.username = "anonymous";
         }),
         Failure::invalidRecord},
        {"relative start", with([](SavedSite& s) { s.startingDirectory = "pub"; }),
         Error::unsafeName},
        {"absolute start", with([](SavedSite& s) { s.startingDirectory = "/pub/in"; }), {}},
        {"port 0", with([](SavedSite& s) { s.port = 0; }), Error::invalidPort},
        {"port 65536", with([](SavedSite& s) { s.port = 65536; }), Error::invalidPort},
        {"port 65535", with([](SavedSite& s) { s.port = 65535; }), {}},
        {"user part in host", with([](SavedSite& s) { s.host = "eve@ftp.example.com"; }),
         Error::invalidHost},
        {"IPv6 host", with([](SavedSite& s) { s.host = "fe80::1"; }), {}},
        {"empty user", with([](SavedSite& s) { s.username = ""; }), Error::invalidCredential},
        {"control in user", with([](SavedSite& s) { s.username = "a\x7F"; }),
         Error::invalidCredential},
        {"4097-byte user", with([](SavedSite& s) { s.username = std::string(4097, 'u'); }),
         Error::invalidCredential},
        {"invalid before port", with([](SavedSite& s) {
             // Two faults at once. Port 0 alone gives invalidPort, so invalidRecord here shows
             // that the name is judged before the port.
             s.name = "";
             s.port = 0;
         }),
         Failure::invalidRecord},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcomeOf([&] { store.save(c.site); }), c.outcome) << c.what;
        // A refused site must leave no row behind, and an accepted one must be found under its own
        // id.
        const bool stored = store.record("site", c.site.id.text()).has_value();
        EXPECT_EQ(stored, c.outcome == Outcome()) << c.what;
    }
    // Several accepted sites are listed by now. The one with the leading blank sorts first, and
    // its name comes back untrimmed.
    const std::vector<SavedSite> listed = store.sites();
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.front().name, " Files");
}

TEST_F(SiteList, SortsNamesAsAFileManagerAndKeepsIdOrderForEqualNames) {
    const auto named = [](const char* name, const char* id) {
        SavedSite site = sftpSite(name);
        site.id = *Uuid::parse(id);
        return site;
    };
    // Written out of order; "backup" and "Backup" compare equal and keep id order.
    for (const SavedSite& site : {named("site 10", "00000000-0000-0000-0000-000000000001"),
                                  named("Site 2", "00000000-0000-0000-0000-000000000002"),
                                  named("Backup", "00000000-0000-0000-0000-000000000005"),
                                  named("site 1", "00000000-0000-0000-0000-000000000003"),
                                  named("backup", "00000000-0000-0000-0000-000000000004")})
        store.save(site);
    std::vector<std::string> names;
    for (const SavedSite& site : store.sites())
        names.push_back(site.name);
    // Case is ignored and runs of digits compare as numbers, so 2 comes before 10. "Backup" was
    // saved before "backup" but has the higher id, 5 against 4, so it is the id and not the order
    // of saving that decides.
    EXPECT_EQ(names, (std::vector<std::string>{"backup", "Backup", "site 1", "Site 2", "site 10"}));
}

TEST_F(SiteList, StoredRecordsMustDecodeUnderTheirOwnId) {
    const SavedSite site = sftpSite();
    store.save(site);
    testing::RawDatabase raw(store.databaseIdentity());
    const std::string other = Uuid::random().text();
    // The payload is a complete site, but the id inside it is not the id of the row. sites() must
    // fail as a whole instead of skipping the row.
    raw.insert("site", other, encodedSavedSite(site).dump());
    EXPECT_EQ(testing::failureOf([&] { store.sites(); }), Failure::invalidRecord);
    raw.execute("DELETE FROM records WHERE id='" + other + "'");
    // Now the two ids agree but the other fields are absent, so the failure is a JSON decoding
    // error and not a StoreFailure.
    raw.insert("site", other, "{\"id\":\"" + other + "\"}");
    EXPECT_THROW(store.sites(), json::DecodingError);
    // Nothing was repaired or deleted.
    EXPECT_EQ(raw.rows().size(), 2u);
}

TEST_F(SiteList, AtMostTenThousandSites) {
    testing::RawDatabase raw(store.databaseIdentity());
    // Without one transaction around the loop, SQLite would commit each of the 10,000 rows
    // separately, which is far slower.
    raw.execute("BEGIN");
    SavedSite kept = ftpSite();
    const std::string payload = encodedSavedSite(kept).dump();
    const std::string keptID = kept.id.text();
    for (int i = 0; i < 10'000; ++i) {
        // Row 0 keeps the id of the site changed later. The replacement below puts the row's id
        // into the payload too, so that the record decodes under its own id.
        const std::string id = i ? Uuid::random().text() : keptID;
        std::string copy = payload;
        copy.replace(copy.find(keptID), keptID.size(), id);
        raw.insert("site", id, copy);
    }
    raw.execute("COMMIT");
    // A site with a new id would be number 10,001.
    EXPECT_EQ(testing::failureOf([&] { store.save(ftpSite()); }), Failure::invalidRecord);
    // The id exists already, so this save replaces a row and the count stays at 10,000. A full
    // list must still allow edits.
    kept.name = "Changed";
    store.save(kept);
    EXPECT_EQ(store.record("site", keptID), bytesOf(encodedSavedSite(kept).dump()));
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM records"), "10000");
}

TEST_F(SiteList, DuplicatesKeepAtMostFortyCharactersAndFitTheNameLimit) {
    const auto repeated = [](const std::string& text, int times) {
        std::string result;
        for (int i = 0; i < times; ++i)
            result += text;
        return result;
    };
    const std::string accented = "e\u0301"; // one character of 3 bytes
    // One character of 13 bytes: a letter with six combining diaereses.
    const std::string stacked = "o" + repeated("\u0308", 6);
    // The cut counts whole characters, not bytes: 45 accented characters become 40, which are 120
    // bytes plus 5 for " Copy". In the last case 7 + 18 × 13 + 5 = 246 bytes fit into 256.
    const struct {
        std::string name, copy;
    } cases[] = {
        {"Files", "Files Copy"},
        {std::string(50, 'x'), std::string(40, 'x') + " Copy"},
        {repeated(accented, 45), repeated(accented, 40) + " Copy"},
        // 254 bytes in 26 characters: all of them and " Copy" would be 259
        // bytes, so the last whole character goes as well.
        {"xxxxxxx" + repeated(stacked, 19), "xxxxxxx" + repeated(stacked, 18) + " Copy"},
    };
    for (const auto& c : cases) {
        SavedSite site = sftpSite(c.name);
        // Set here so that the check below can show that the copy does not take it over.
        site.originalID = Uuid::random();
        store.save(site);
        const SavedSite copy = store.duplicateSite(site);
        EXPECT_EQ(copy.name, c.copy);
        EXPECT_NE(copy.id, site.id);
        EXPECT_EQ(copy.originalID, std::nullopt);
        EXPECT_EQ(copy.sshFingerprint, site.sshFingerprint);
        // The returned copy must be exactly what was stored, so a caller can go on with it without
        // reading it back.
        EXPECT_EQ(store.record("site", copy.id.text()), bytesOf(encodedSavedSite(copy).dump()));
    }
}

} // namespace
} // namespace tervalane
