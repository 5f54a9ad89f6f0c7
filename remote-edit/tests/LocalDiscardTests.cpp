/*
 * Runs discards of local changes against real files and a stored record. A test begins a copy,
 * writes Working, asks for a review and hands that review to discardChanges, which acts only if
 * the record and files still match it. Two tests stop the discard once its journal is recorded and
 * let finishLocalRecovery carry on from there. The checks cover the restored baseline, the kept
 * old bytes and the state of the folder after a refusal.
 */
#include "LocalOperationTesting.h"
#include "OnNewEntry.h"
#include "remote-edit/RemoteEditManagementFailure.h"
#include "remote-edit/RemoteEditPublicationFailure.h"
#include "remote-edit/RemoteEditPublicationLease.h"
#include "testing/PatternedBytes.h"
#include "transport/TervalaneError.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using Location = RemoteEdit::LocalLocation;
using testing::readBytes;
using testing::storedEdit;
using testing::thrownText;
using testing::writeBytes;

// Refusals are compared by their text, as thrownText returns it.
const std::string changedSource = TervalaneError(TervalaneError::Case::changedSource).description();

class LocalDiscard : public testing::BegunCopy {
protected:
    // The token is fresh and nobody cancels it, so a failure here comes from the record or the
    // files.
    RemoteEdit::LocalManagementReview review(const RemoteEdit& edit) {
        return edit.localManagementReview(store(), *CancellationToken::make());
    }
    // Reviews and discards in one go, so nothing can slip in between. The given record is const
    // and goes stale once the discard is stored, so callers go on with the returned one.
    RemoteEdit discard(const RemoteEdit& edit) {
        return edit.discardChanges(review(edit), store(), *CancellationToken::make());
    }
};

TEST_F(LocalDiscard, RestoresTheBaselineAndKeepsEveryDiscardedVersion) {
    RemoteEdit edit = begin("server text\n");
    writeBytes(edit.file("Working"), "first edit\n");
    edit.save(store());
    edit = discard(edit);
    EXPECT_EQ(readBytes(edit.file("Working")), "server text\n");
    EXPECT_EQ(edit.detail, "Local changes discarded. Original downloaded version restored.");
    writeBytes(edit.file("Working"), "second edit\n");
    // This round must start from the record the first discard returned, since the store would
    // refuse an older one as changed.
    edit = discard(edit);

    EXPECT_EQ(readBytes(edit.file("Working")), "server text\n");
    // The asserts end the test before a missing list or a short one is read below.
    ASSERT_TRUE(edit.discardedCopies);
    ASSERT_EQ(edit.discardedCopies->size(), 2u);
    const auto& copies = *edit.discardedCopies;
    // Each discard keeps its bytes under its own id, oldest first, so a second discard cannot
    // replace what the first one kept.
    EXPECT_NE(copies[0].id, copies[1].id);
    EXPECT_EQ(readBytes(edit.localURL(Location::discarded(copies[0].id))), "first edit\n");
    EXPECT_EQ(readBytes(edit.localURL(Location::discarded(copies[1].id))), "second edit\n");
    EXPECT_EQ(storedEdit(store(), edit.id()).storedForm(), edit.storedForm());
    EXPECT_FALSE(fs::exists(edit.folder() + "/LocalOperations"));
    // The kept versions are recorded with their proofs, so they do not count as unrecognized files
    // and do not block the move to Trash.
    EXPECT_TRUE(review(edit).canMoveToTrash);
}

// After a publication the baseline is the snapshot of what was published, so "server text" in
// Original must not come back.
TEST_F(LocalDiscard, AfterAPublicationRestoresItsSnapshot) {
    RemoteEdit edit = begin("server text\n");
    testing::publishWorking(edit, "published\n");
    writeBytes(edit.file("Working"), "edited\n");
    edit.save(store());
    // The stop ends the discard once its journal is stored. The record read back carries a
    // localOperation, while Working has not been moved yet.
    const RemoteEdit recorded = testing::journalOnly(store(), edit.id(), [&](const auto& stop) {
        edit.discardChanges(review(edit), store(), *CancellationToken::make(), stop);
    });
    // The second file in the journal is the baseline. It must be the latest snapshot and not
    // Original.
    EXPECT_EQ(recorded.localOperation->files[1].location,
              Location::snapshot(edit.publishedRevisions->back().snapshot.id));
    const auto result = recorded.finishLocalRecovery(store(), *CancellationToken::make());
    EXPECT_EQ(readBytes(edit.file("Working")), "published\n");
    // The record's own detail names the restored baseline, while the result's detail tells where
    // the old bytes went.
    EXPECT_EQ(result.edit->detail, "Local changes discarded. Latest published version restored.");
    EXPECT_EQ(result.detail, "Discarded changes. The previous local bytes are kept in the working "
                             "copy\u2019s recovery folder.");
    EXPECT_EQ(readBytes(*result.retainedURL), "edited\n");
}

// What the editor writes while the discard prepares its Replacement, or a
// change to the baseline while it is copied, must stop the discard before its
// journal is recorded and leave nothing of it behind.
TEST_F(LocalDiscard, AChangeWhileTheReplacementIsMadeLeavesNoOperationFolder) {
    // The change to make during the discard, and the bytes Working must hold afterwards.
    struct Case {
        const char* what;
        std::function<void(const RemoteEdit&)> meanwhile;
        std::string working;
    };
    const std::vector<Case> cases = {
        {"the editor saves Working",
         [](const RemoteEdit& edit) { std::ofstream(edit.file("Working"), std::ios::app) << "!"; },
         "edited\n!"},
        {"the baseline changes under the copy",
         [](const RemoteEdit& edit) {
             // Adding a permission leaves the bytes as they are, so only the file's metadata can
             // show this change.
             fs::permissions(edit.file("Original"), fs::perms::group_read, fs::perm_options::add);
         },
         "edited\n"},
    };
    for (const Case& c : cases) {
        // 8 << 20 is 8388608 bytes, which gives the copy enough work for the change to land while
        // it runs.
        RemoteEdit edit = begin(testing::patternedBytes(8 << 20));
        writeBytes(edit.file("Working"), "edited\n");
        edit.save(store());
        const auto reviewed = review(edit);
        std::string failure;
        {
            // The new LocalOperations folder is the signal that the review has been accepted and
            // the copying is about to start. The block ends the watcher before the results are
            // checked.
            const testing::OnNewEntry during(edit.folder(), "LocalOperations",
                                             [&] { c.meanwhile(edit); });
            failure = thrownText(
                [&] { edit.discardChanges(reviewed, store(), *CancellationToken::make()); });
        }
        EXPECT_EQ(failure, changedSource) << c.what;
        // In the first case the editor's late "!" must survive behind "edited\n".
        EXPECT_EQ(readBytes(edit.file("Working")), c.working) << c.what;
        EXPECT_EQ(readBytes(edit.file("Original")), testing::patternedBytes(8 << 20)) << c.what;
        EXPECT_FALSE(fs::exists(edit.folder() + "/LocalOperations")) << c.what;
        EXPECT_FALSE(fs::exists(edit.folder() + "/Discarded")) << c.what;
        // Without a stored journal there is nothing for a recovery to pick up later.
        EXPECT_FALSE(storedEdit(store(), edit.id()).localOperation) << c.what;
    }
}

TEST_F(LocalDiscard, WorkingEditedAfterTheJournalStopsItBeforeAnyRename) {
    RemoteEdit edit = begin("server text\n");
    writeBytes(edit.file("Working"), "edited\n");
    edit.save(store());
    const RemoteEdit recorded = testing::journalOnly(store(), edit.id(), [&](const auto& stop) {
        edit.discardChanges(review(edit), store(), *CancellationToken::make(), stop);
    });
    // The journal holds a proof of Working as it was before this save, so recovery now finds a
    // different file there.
    testing::saveByRename(edit, "edited again\n");
    const Uuid operation = recorded.localOperation->id;
    EXPECT_EQ(
        thrownText([&] { recorded.finishLocalRecovery(store(), *CancellationToken::make()); }),
        changedSource);
    EXPECT_EQ(readBytes(edit.file("Working")), "edited again\n");
    // The prepared Replacement and the stored journal stay as they were. Nothing reached the
    // discarded place, so the newer edit is still the one in Working.
    EXPECT_EQ(readBytes(edit.localURL(Location::replacement(operation))), "server text\n");
    EXPECT_FALSE(fs::exists(edit.localURL(Location::discarded(operation))));
    EXPECT_EQ(storedEdit(store(), edit.id()).storedForm(), recorded.storedForm());
}

TEST_F(LocalDiscard, IsRefusedWhenTheReviewDoesNotOfferItOrTheCopyIsBusy) {
    RemoteEdit edit = begin("server text\n");
    edit.save(store());
    const auto unchanged = review(edit);
    // With its reason removed, the review still does not offer a discard. The refusal then falls
    // back to a general text, which shows that a missing reason is not taken as permission.
    auto withoutReason = unchanged;
    withoutReason.discardUnavailableReason.reset();
    EXPECT_EQ(
        thrownText([&] { edit.discardChanges(unchanged, store(), *CancellationToken::make()); }),
        "This working copy has no local changes to discard.");
    EXPECT_EQ(thrownText(
                  [&] { edit.discardChanges(withoutReason, store(), *CancellationToken::make()); }),
              "This copy has no changes to discard.");

    writeBytes(edit.file("Working"), "edited\n");
    // This review is used twice: first while a publication holds the copy, then after Working has
    // moved on.
    const auto changed = review(edit);
    {
        // The lease lasts only for this block. If it were still held below, the refusal there
        // would be for a busy copy and not for the changed file.
        const RemoteEditPublicationLease publishing(store().databaseIdentity(), edit);
        EXPECT_EQ(
            thrownText([&] { edit.discardChanges(changed, store(), *CancellationToken::make()); }),
            RemoteEditPublicationFailure(RemoteEditPublicationFailure::Case::busy).description());
    }
    writeBytes(edit.file("Working"), "edited later\n");
    EXPECT_EQ(
        thrownText([&] { edit.discardChanges(changed, store(), *CancellationToken::make()); }),
        changedSource);
    EXPECT_EQ(readBytes(edit.file("Working")), "edited later\n");
    // Four refusals have passed by now, and none may leave an operation folder or a discarded copy
    // behind.
    EXPECT_EQ(testing::treeOf(edit.folder()),
              (std::vector<std::string>{"Original/", "Original/report.txt", "Working/",
                                        "Working/report.txt"}));
}

} // namespace
} // namespace tervalane
