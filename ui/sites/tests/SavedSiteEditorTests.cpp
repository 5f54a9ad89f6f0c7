/*
 * Drives the site editor's form against a workspace and its store: what it accepts, how it builds
 * a site, and what saving does to the record, the password and the workspace's list. The fixture's
 * edit() makes an editor for a request and collects in saved the sites it hands to its callback.
 * Tests then set fields and either call profile() directly or save. Saving goes on after save()
 * returns, so its results are checked once saving() is false again.
 */
#include "store/StoreFailure.h"
#include "transport/TervalaneError.h"
#include "ui/sites/SavedSiteEditor.h"
#include "ui/sites/tests/SitesTesting.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tervalane {
namespace {

using Field = SavedSiteEditor::Field;

class SavedSiteEditorTest : public testing::SitesTest {
protected:
    // Replacing editor destroys the previous one, so a reference from an earlier call is dead
    // after the next. saved is not cleared and grows over several edits in one test.
    SavedSiteEditor& edit(std::optional<SavedSite> original) {
        request = SiteEditorRequest{Uuid::random(), std::move(original)};
        editor = std::make_unique<SavedSiteEditor>(
            *root, request, [this](const SavedSite& site) { saved.push_back(site); });
        return *editor;
    }
    SavedSiteEditor& newSite() {
        SavedSiteEditor& form = edit(std::nullopt);
        form.setName("Files");
        form.setHost("files.example.com");
        form.setUsername("alice");
        return form;
    }
    void saveAndWait() {
        editor->save();
        until([&] { return !editor->saving(); });
    }

    SiteEditorRequest request;
    std::unique_ptr<SavedSiteEditor> editor;
    std::vector<SavedSite> saved;
};

TEST_F(SavedSiteEditorTest, ProfileChecksEachFieldInOrderAndBuildsTheSite) {
    const std::string tooLong = "The site name is too long. Enter a shorter name.";
    const std::string invalidName = "Enter a site name without line breaks or control characters.";
    const std::string badPort = "Enter a port between 1 and 65535.";
    const std::string badFolder = "The server returned a filename that cannot be handled safely.";
    std::string threeByte;
    // 86 characters of three bytes each make 258 bytes, over the limit of 256 although far below
    // it in characters: the limit counts bytes.
    for (int i = 0; i < 86; ++i)
        threeByte += "€";
    const struct Case {
        const char* what;
        std::function<void(SavedSiteEditor&)> change;
        // Set: the failure and its field; else the site checked below.
        std::optional<std::pair<Field, std::string>> failure;
        std::function<void(const SavedSite&)> check;
    } cases[] = {
        {"a name of 256 bytes", [](auto& f) { f.setName(std::string(256, 'n')); }, std::nullopt,
         [](const SavedSite& s) {
             EXPECT_EQ(s.name.size(), 256u);
         }},
        {"a name of 257 bytes",
         [](auto& f) { f.setName(std::string(257, 'n')); },
         std::pair(Field::name, tooLong),
         {}},
        {"86 three-byte characters",
         [&](auto& f) { f.setName(threeByte); },
         std::pair(Field::name, tooLong),
         {}},
        {"an inner tab",
         [](auto& f) { f.setName("Fi\tles"); },
         std::pair(Field::name, invalidName),
         {}},
        {"blanks around the name", [](auto& f) { f.setName("  Files \n"); }, std::nullopt,
         [](const SavedSite& s) {
             // Blanks and line breaks at the ends are trimmed before control characters are looked
             // for; the tab inside "Fi\tles" is not at an end and fails.
             EXPECT_EQ(s.name, "Files");
         }},
        {"port \" 21 \"", [](auto& f) { f.setPort(" 21 "); }, std::nullopt,
         [](const SavedSite& s) {
             EXPECT_EQ(s.port, 21);
         }},
        {"port 0", [](auto& f) { f.setPort("0"); }, std::pair(Field::port, badPort), {}},
        {"port 65536", [](auto& f) { f.setPort("65536"); }, std::pair(Field::port, badPort), {}},
        {"port 2a", [](auto& f) { f.setPort("2a"); }, std::pair(Field::port, badPort), {}},
        {"an empty port", [](auto& f) { f.setPort(""); }, std::pair(Field::port, badPort), {}},
        {"a host with a path",
         [](auto& f) { f.setHost("files.example.com/x"); },
         std::pair(Field::host,
                   std::string("Enter a valid hostname or IP address, without a path or "
                               "credentials.")),
         {}},
        {"folder x",
         [](auto& f) { f.setStartingDirectory("x"); },
         std::pair(Field::startingDirectory, badFolder),
         {}},
        {"folder \" /x\"",
         [](auto& f) { f.setStartingDirectory(" /x"); },
         std::pair(Field::startingDirectory, badFolder),
         {}},
        {"an empty folder", [](auto& f) { f.setStartingDirectory(""); }, std::nullopt,
         [](const SavedSite& s) {
             EXPECT_EQ(s.startingDirectory, std::nullopt);
         }},
        {"folder /", [](auto& f) { f.setStartingDirectory("/"); }, std::nullopt,
         [](const SavedSite& s) {
             EXPECT_EQ(s.startingDirectory, "/");
         }},
        {"anonymous FTP",
         [](auto& f) {
             f.setMode(TransferProtocol::ftp);
             f.setAnonymous(true);
             f.setUsername("");
         },
         std::nullopt,
         [](const SavedSite& s) {
             // The emptied user name is filled in for an anonymous login, and an FTP site carries
             // no SSH method.
             EXPECT_EQ(s.username, "anonymous");
             EXPECT_EQ(s.anonymousFTP, true);
             EXPECT_EQ(s.sshMethod, std::nullopt);
         }},
        {"SFTP",
         [](auto& f) {
             f.setMode(TransferProtocol::sftp);
             f.setActiveFTP(true);
             f.setEncoding(FTPFilenameEncoding::latin1);
         },
         std::nullopt,
         [](const SavedSite& s) {
             // The FTP options set above do not reach an SFTP site: active mode comes out false
             // and the encoding automatic.
             EXPECT_EQ(s.activeFTP, false);
             EXPECT_EQ(s.filenameEncoding, FTPFilenameEncoding::automatic);
             EXPECT_EQ(s.anonymousFTP, std::nullopt);
             EXPECT_EQ(s.sshMethod, "standard");
         }},
    };
    for (const Case& one : cases) {
        SavedSiteEditor& form = newSite();
        // Starts on a field that no case names as the failing one, so the check of focusedField()
        // below proves that profile() moved the focus.
        form.setFocusedField(Field::username);
        one.change(form);
        try {
            const SavedSite site = form.profile();
            EXPECT_FALSE(one.failure) << one.what;
            EXPECT_EQ(site.id, request.id) << one.what;
            if (one.check)
                one.check(site);
        } catch (const std::exception& error) {
            ASSERT_TRUE(one.failure) << one.what << ": " << error.what();
            EXPECT_EQ(error.what(), one.failure->second) << one.what;
            EXPECT_EQ(form.focusedField(), one.failure->first) << one.what;
        }
    }
}

// The port changes with the protocol while the field holds the old protocol's default: 22 becomes
// 990, then 21. Once it holds something else it stays as typed, down to the leading blank in "
// 2121".
TEST_F(SavedSiteEditorTest, ThePortFollowsTheProtocolOnlyFromItsDefault) {
    SavedSiteEditor& form = newSite();
    ASSERT_EQ(form.mode(), TransferProtocol::sftp);
    EXPECT_EQ(form.port(), "22");
    form.setMode(TransferProtocol::implicitFTPS);
    EXPECT_EQ(form.port(), "990");
    form.setMode(TransferProtocol::ftp);
    EXPECT_EQ(form.port(), "21");
    form.setPort(" 2121");
    form.setMode(TransferProtocol::sftp);
    EXPECT_EQ(form.port(), " 2121");
}

TEST_F(SavedSiteEditorTest, ANewSiteStartsFromTheOwnersSettingsAndIsStored) {
    root->setPreferredProtocol(TransferProtocol::explicitFTPS);
    root->setDefaultActiveFTP(true);
    // The settings were made on root but the form is given a child, so the values checked below
    // must have come from the owner.
    WorkspaceModel& child = root->registerChild();
    request = SiteEditorRequest{};
    SavedSiteEditor form(child, request, [this](const SavedSite& site) { saved.push_back(site); });
    EXPECT_EQ(form.mode(), TransferProtocol::explicitFTPS);
    EXPECT_EQ(form.port(), "21");
    EXPECT_TRUE(form.activeFTP());
    EXPECT_FALSE(form.canSave());
    form.setName("Uploads");
    form.setHost("ftp.example.com");
    EXPECT_FALSE(form.canSave());
    form.setAnonymous(true);
    EXPECT_TRUE(form.canSave());
    form.save();
    // save() only starts the work: saving() is already true when it returns, and canSave() stays
    // false until the work has ended.
    EXPECT_TRUE(form.saving());
    EXPECT_FALSE(form.canSave());
    until([&] { return !form.saving(); });
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].id, request.id);
    EXPECT_EQ(child.sites(), std::vector{saved[0]});
    EXPECT_EQ(root->store()->sites(), std::vector{saved[0]});
}

// An SFTP site with a pin and a saved password, edited.
class EditingAPinnedSite : public SavedSiteEditorTest {
protected:
    // original is initialised before this body runs, although declared after it, so the stored
    // site is already there to be copied into the workspace's list.
    EditingAPinnedSite() { root->setSites(root->store()->sites()); }
    SavedSite original = storedWithPassword(testing::sftpSite(), "server secret");
};

// Pin and password belong to one endpoint. A host that differs only in letter case is still the
// same server and keeps them; port 2222 makes it another endpoint, for which neither may be
// reused.
TEST_F(EditingAPinnedSite, TheHostsLetterCaseKeepsPinAndPasswordAPortChangeDropsBoth) {
    SavedSiteEditor& form = edit(original);
    EXPECT_EQ(form.title(), "Edit Site");
    form.setHost("Files.Example.COM");
    saveAndWait();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].host, "Files.Example.COM");
    EXPECT_EQ(saved[0].sshFingerprint, original.sshFingerprint);
    EXPECT_EQ(testing::itemOf(saved[0]), "server secret");
    EXPECT_EQ(root->sites(), std::vector{saved[0]});

    // This destroys the first editor, so form must not be used from here on. The edit starts from
    // saved[0], the record now stored; one based on original would be refused as changed.
    SavedSiteEditor& again = edit(saved[0]);
    again.setPort("2222");
    saveAndWait();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1].sshFingerprint, std::nullopt);
    // Looked up through both the old and the new record, so a password left behind under the
    // former endpoint would show.
    EXPECT_EQ(testing::itemOf(saved[0]), std::nullopt);
    EXPECT_EQ(testing::itemOf(saved[1]), std::nullopt);
}

TEST_F(EditingAPinnedSite, AChangeMadeMeanwhileIsRefusedAndLeavesTheRecord) {
    SavedSiteEditor& form = edit(original);
    root->store()->renameSite(original, "Renamed elsewhere");
    // Taken after the rename, so the comparison at the end shows that the refused save wrote
    // nothing and the other change stayed.
    const std::vector<SavedSite> before = root->store()->sites();
    form.setUsername("bob");
    saveAndWait();
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(form.issueTitle(), "Couldn’t Save Site");
    EXPECT_EQ(form.issue(), StoreFailure(StoreFailure::Case::siteChanged).description());
    EXPECT_EQ(form.committedSite(), std::nullopt);
    EXPECT_EQ(root->store()->sites(), before);
    EXPECT_EQ(testing::itemOf(original), "server secret");
}

TEST_F(SavedSiteEditorTest, AFailedReloadLeavesTheSiteSavedAndReloadSitesOnlyReloads) {
    SavedSiteEditor& form = newSite();
    // Damaged between the write and the reload.
    bool damaged = false;
    QObject::connect(&form, &SavedSiteEditor::changed, [&] {
        // committedSite() is set once the write has succeeded and stays set, so the flag keeps
        // later changed signals from doing the damage again.
        if (form.committedSite() && !damaged) {
            damaged = true;
            damageSites();
        }
    });
    saveAndWait();
    // The callback waits for the reload: the record is written, but the editor has not reported it
    // yet.
    EXPECT_TRUE(saved.empty());
    ASSERT_TRUE(form.committedSite());
    EXPECT_EQ(form.issueTitle(), "Site Saved");
    EXPECT_TRUE(form.issue()->starts_with(
        "The profile was saved, but the Sites list couldn’t be refreshed. Choose Reload Sites to "
        "try again, or close and reopen Sites.\n\n"));
    EXPECT_TRUE(form.canSave());
    form.clearIssue();

    repairSites();
    // Written again, the record would change; it must stay as it was.
    const SavedSite stored = root->store()->sites().at(0);
    root->store()->renameSite(stored, "Renamed meanwhile");
    // With a committed site, save() skips the write and only repeats the reload. The list
    // therefore shows the name given meanwhile, while the callback receives the site as it was
    // first committed.
    saveAndWait();
    EXPECT_EQ(form.issue(), std::nullopt);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], *form.committedSite());
    ASSERT_EQ(root->sites().size(), 1u);
    EXPECT_EQ(root->sites()[0].name, "Renamed meanwhile");
}

} // namespace
} // namespace tervalane
