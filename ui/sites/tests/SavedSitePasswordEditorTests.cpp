/*
 * Drives the sheet that saves or changes one site's password. Opening it starts a lookup that
 * tells whether a password is stored; only after a successful lookup, with two equal entries, can
 * the sheet save. Both lookup and save run through the store, so the fixture waits for loading()
 * or saving() to end before checking. The finished signal is counted in closed, which tells a
 * sheet that is done from one that stays open with an issue.
 */
#include "platform/qt/WorkerCall.h"
#include "store/StoreFailure.h"
#include "transport/TervalaneError.h"
#include "ui/sites/SavedSitePasswordEditor.h"
#include "ui/sites/tests/SitesTesting.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace tervalane {
namespace {

class SavedSitePasswordEditorTest : public testing::SitesTest {
protected:
    // Makes a new sheet and returns once its lookup has ended, whether it succeeded or failed.
    // closed keeps counting across sheets within a test.
    SavedSitePasswordEditor& open(const SavedSite& site) {
        sheet = std::make_unique<SavedSitePasswordEditor>(*root, site);
        QObject::connect(sheet.get(), &SavedSitePasswordEditor::finished, [this] { ++closed; });
        sheet->load();
        until([&] { return !sheet->loading(); });
        return *sheet;
    }
    void type(const std::string& password, const std::string& confirmation) {
        sheet->setPassword(SecretText(password));
        sheet->setConfirmation(SecretText(confirmation));
    }
    void saveAndWait() {
        sheet->save();
        until([&] { return !sheet->saving(); });
    }

    // Pinned, so it can keep a password.
    SavedSite withPassword = storedWithPassword(testing::sftpSite("With"), "old secret");
    SavedSite withoutPassword = storedWithPassword(testing::ftpSite("Without"), std::nullopt);
    std::unique_ptr<SavedSitePasswordEditor> sheet;
    int closed = 0;
};

TEST_F(SavedSitePasswordEditorTest, TheLookupTellsOnlyWhetherOneIsSaved) {
    const struct {
        const SavedSite& site;
        bool exists;
        const char* title;
    } cases[] = {{withPassword, true, "Change Saved Password"},
                 {withoutPassword, false, "Save Password"}};
    for (const auto& one : cases) {
        SavedSitePasswordEditor& form = open(one.site);
        EXPECT_TRUE(form.lookupComplete()) << one.title;
        EXPECT_EQ(form.savedPasswordExists(), one.exists) << one.title;
        EXPECT_EQ(form.title(), one.title);
        // The stored password is never put into the field, even when the lookup found one.
        EXPECT_TRUE(form.password().empty()) << one.title;
        EXPECT_EQ(form.focusedField(), SavedSitePasswordEditor::Field::password);
    }
    // The sheet is still the one from the last case, the FTP site without a password.
    EXPECT_EQ(sheet->siteLine(), "bob@ftp.example.com:21 · FTP with TLS");
}

TEST_F(SavedSitePasswordEditorTest, SavingChecksThePasswordRulesInTheStore) {
    const std::string invalid =
        TervalaneError(TervalaneError::Case::invalidCredential).description();
    const struct {
        const char* what;
        std::string password;
        bool saves;
    } cases[] = {
        {"4096 bytes", std::string(4096, 'p'), true},
        {"4097 bytes", std::string(4097, 'p'), false},
        {"a tab", "pass\tword", false},
        {"DEL", "pass\x7Fword", false},
    };
    for (const auto& one : cases) {
        SavedSitePasswordEditor& form = open(withPassword);
        type(one.password, one.password);
        // The form lets even the invalid passwords through; they are refused only when the store
        // gets them.
        ASSERT_TRUE(form.canSave()) << one.what;
        saveAndWait();
        if (one.saves) {
            // The one case that saves comes first, so closed is 1 here and must still be 1 after
            // the three refused ones.
            EXPECT_EQ(closed, 1) << one.what;
            EXPECT_TRUE(form.password().empty()) << one.what;
            EXPECT_EQ(testing::itemOf(withPassword), one.password) << one.what;
            continue;
        }
        EXPECT_EQ(form.issueTitle(), "Couldn’t Save Password") << one.what;
        EXPECT_EQ(form.issue(), invalid) << one.what;
        // A refused save keeps both entries for correction, whereas a successful one empties the
        // field.
        EXPECT_EQ(form.password(), one.password) << one.what;
        EXPECT_EQ(form.confirmation(), one.password) << one.what;
        form.acknowledgeIssue();
        EXPECT_EQ(form.focusedField(), SavedSitePasswordEditor::Field::password);
    }
    EXPECT_EQ(closed, 1);
}

// The two spellings of "é", one character (C3 A9) or "e" with a combining accent (65 CC 81), look
// alike but differ in bytes, so they do not match. An empty confirmation is not yet a mismatch,
// but it still prevents saving.
TEST_F(SavedSitePasswordEditorTest, TheTwoFieldsMustAgreeByteForByte) {
    SavedSitePasswordEditor& form = open(withPassword);
    type("caf\xC3\xA9", "");
    EXPECT_FALSE(form.mismatch());
    EXPECT_FALSE(form.canSave());
    type("caf\xC3\xA9", "cafe\xCC\x81");
    EXPECT_TRUE(form.mismatch());
    EXPECT_FALSE(form.canSave());
    type("caf\xC3\xA9", "caf\xC3\xA9");
    EXPECT_TRUE(form.canSave());
}

TEST_F(SavedSitePasswordEditorTest, ASiteChangedMeanwhileFailsEveryLookup) {
    root->store()->renameSite(withPassword, "Renamed");
    SavedSitePasswordEditor& form = open(withPassword);
    const std::string changed = StoreFailure(StoreFailure::Case::siteChanged).description();
    // The sheet keeps the record from before the rename, so a retry fails like the first lookup.
    // With no lookup completed, acknowledging the issue focuses no field.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(form.lookupComplete());
        EXPECT_EQ(form.issueTitle(), "Couldn’t Read Saved Password");
        EXPECT_EQ(form.issue(), changed);
        form.acknowledgeIssue();
        EXPECT_EQ(form.focusedField(), std::nullopt);
        form.retry();
        until([&] { return !form.loading(); });
    }
    EXPECT_FALSE(form.canSave());
}

TEST_F(SavedSitePasswordEditorTest, ASiteWithoutPasswordsFailsAtOnceAndAGoneSheetTakesNoResult) {
    SavedSite unpinned = testing::sftpSite("Unpinned");
    // An SFTP site without a pinned fingerprint cannot keep a password, so load() fails before it
    // returns and no waiting is needed.
    unpinned.sshFingerprint.reset();
    sheet = std::make_unique<SavedSitePasswordEditor>(*root, unpinned);
    sheet->load();
    EXPECT_FALSE(sheet->loading());
    EXPECT_EQ(sheet->issue(), StoreFailure(StoreFailure::Case::passwordNotSupported).description());

    sheet = std::make_unique<SavedSitePasswordEditor>(*root, withPassword);
    sheet->load();
    sheet->setPassword(SecretText("typed"));
    // Dismissed while the lookup is still under way: the typed text is wiped at once, and the late
    // result must change nothing.
    sheet->dismissed();
    EXPECT_TRUE(sheet->password().empty());
    driver.finish([](WorkspaceModel& workspace) -> QCoro::Task<bool> {
        // A later store call ends after the dropped lookup.
        auto later = onWorker(&workspace, workspace.storeCalls(), [] { return true; });
        co_return co_await later;
    }(*root));
    driver.drain();
    EXPECT_FALSE(sheet->lookupComplete());
    EXPECT_EQ(sheet->issue(), std::nullopt);
}

TEST_F(SavedSitePasswordEditorTest, ASavedPasswordIsInNoFileOfTheWorkspace) {
    const std::string secret = "Unmistakable-Secret-4711";
    open(withPassword);
    type(secret, secret);
    saveAndWait();
    // Shows that the secret really was stored, without which finding it in no file would prove
    // nothing.
    ASSERT_EQ(testing::itemOf(withPassword), secret);
    root.reset();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
        if (!entry.is_regular_file())
            continue;
        // Binary mode gives the bytes as they are on disk, so the search also covers files that
        // are not text.
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), {}};
        EXPECT_EQ(bytes.find(secret), std::string::npos) << entry.path();
    }
}

} // namespace
} // namespace tervalane
