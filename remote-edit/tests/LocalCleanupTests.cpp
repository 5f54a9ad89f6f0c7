/*
 * Exercises the removal of older published snapshots from a copy's folder, on real files and a
 * stored record. A run publishes and saves a copy, reviews its state and cleans with that review,
 * then compares the folder, the returned record and the stored one. Refusals are checked by their
 * error and by what they must leave alone, in the files or in the record.
 */
#include "LocalOperationTesting.h"
#include "remote-edit/RemoteEditManagementFailure.h"
#include "remote-edit/RemoteEditOpenFailure.h"
#include "remote-edit/RemoteEditPublicationFailure.h"
#include "remote-edit/RemoteEditPublicationLease.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using Location = RemoteEdit::LocalLocation;
using Step = RemoteEdit::LocalOperationStep;
using testing::readBytes;
using testing::storedEdit;
using testing::thrownText;
using testing::writeBytes;

class LocalCleanup : public testing::BegunCopy {
protected:
    RemoteEdit::LocalManagementReview review(const RemoteEdit& edit) {
        return edit.localManagementReview(store(), *CancellationToken::make());
    }
    // A copy published three times, Working still the latest.
    RemoteEdit publishedThrice() {
        // The texts are 4, 5 and 6 bytes long and all different. The tests save the record
        // themselves, after any change to the revisions.
        RemoteEdit edit = begin("server text\n");
        testing::publishWorking(edit, "one\n");
        testing::publishWorking(edit, "two!\n");
        testing::publishWorking(edit, "three\n");
        return edit;
    }
};

TEST_F(LocalCleanup, KeepsOnlyTheLatestSnapshotTakingTheOthersInIdOrder) {
    for (const bool swapped : {false, true}) {
        RemoteEdit edit = publishedThrice();
        // With the two older revisions exchanged, the list no longer follows the order of
        // publishing, yet the removals are expected in id order both times. The save comes after
        // the swap, as the stored record is compared too.
        if (swapped)
            std::swap((*edit.publishedRevisions)[0], (*edit.publishedRevisions)[1]);
        edit.save(store());
        const auto latest = edit.publishedRevisions->back();
        std::vector<std::string> removed;
        const RemoteEdit cleaned = edit.cleanOldPublications(
            review(edit), store(), *CancellationToken::make(),
            [&](Step step, const std::string& path) {
                // Each snapshot lies in a folder named by its id below Publications, so the
                // parent's name tells which one was removed.
                if (step == Step::unlinked)
                    removed.push_back(fs::path(path).parent_path().filename());
            });
        std::vector<std::string> older = {(*edit.publishedRevisions)[0].snapshot.id.text(),
                                          (*edit.publishedRevisions)[1].snapshot.id.text()};
        std::sort(older.begin(), older.end());
        EXPECT_EQ(removed, older) << swapped;
        EXPECT_EQ(testing::treeOf(edit.folder() + "/Publications"),
                  (std::vector<std::string>{latest.snapshot.id.text() + "/",
                                            latest.snapshot.id.text() + "/report.txt"}))
            << swapped;
        EXPECT_EQ(readBytes(edit.localURL(Location::snapshot(latest.snapshot.id))), "three\n");
        // The revisions stay in the record after their files are gone; only the two flags change.
        RemoteEdit expected = edit;
        (*expected.publishedRevisions)[0].localSnapshotRemoved = true;
        (*expected.publishedRevisions)[1].localSnapshotRemoved = true;
        EXPECT_EQ(cleaned.storedForm(), expected.storedForm()) << swapped;
        EXPECT_EQ(storedEdit(store(), edit.id()).storedForm(), expected.storedForm()) << swapped;
        EXPECT_FALSE(fs::exists(edit.folder() + "/LocalOperations")) << swapped;
        EXPECT_TRUE(review(cleaned).canMoveToTrash) << swapped;
    }
}

TEST_F(LocalCleanup, OnePublicationHasNothingToClean) {
    RemoteEdit edit = begin("server text\n");
    testing::publishWorking(edit, "one\n");
    edit.save(store());
    const auto reviewed = review(edit);
    // The review itself gives no reason against cleaning; it is the call that finds nothing older
    // to remove.
    EXPECT_FALSE(reviewed.cleanupUnavailableReason);
    EXPECT_EQ(thrownText([&] {
                  edit.cleanOldPublications(reviewed, store(), *CancellationToken::make());
              }),
              "There are no eligible older local published versions.");
    writeBytes(edit.file("Working"), "edited\n");
    EXPECT_EQ(thrownText([&] {
                  edit.cleanOldPublications(review(edit), store(), *CancellationToken::make());
              }),
              "Save or discard the local changes before cleaning up this working copy.");
    // Neither refusal may leave a pending operation behind in the store.
    EXPECT_FALSE(storedEdit(store(), edit.id()).localOperation);
}

TEST_F(LocalCleanup, AnAlteredLatestSnapshotStopsItBeforeAnythingMoves) {
    RemoteEdit edit = publishedThrice();
    edit.save(store());
    const RemoteEdit recorded = testing::journalOnly(store(), edit.id(), [&](const auto& stop) {
        edit.cleanOldPublications(review(edit), store(), *CancellationToken::make(), stop);
    });
    const std::string latest =
        edit.localURL(Location::snapshot(edit.publishedRevisions->back().snapshot.id));
    // Adds owner write to whatever mode the snapshot has, so that it can be overwritten. The new
    // text is 6 bytes long like the old one, so comparing sizes would not reveal the change.
    fs::permissions(latest, fs::perms::owner_write, fs::perm_options::add);
    writeBytes(latest, "THREE\n");
    // Taken after the snapshot was altered, so that a later difference can only come from the
    // recovery.
    const auto tree = testing::treeOf(edit.folder());
    EXPECT_EQ(
        thrownText([&] { recorded.finishLocalRecovery(store(), *CancellationToken::make()); }),
        RemoteEditOpenFailure(RemoteEditOpenFailure::Case::unavailableCopy).description());
    EXPECT_EQ(testing::treeOf(edit.folder()), tree);
    EXPECT_EQ(storedEdit(store(), edit.id()).storedForm(), recorded.storedForm());
}

TEST_F(LocalCleanup, WaitsForAPublicationHoldingTheLease) {
    RemoteEdit edit = publishedThrice();
    edit.save(store());
    const auto reviewed = review(edit);
    const auto tree = testing::treeOf(edit.folder());
    // The lease is keyed by the database as well as the record, so it must use the store's own
    // identity to stand in the way of the cleaning.
    const RemoteEditPublicationLease publishing(store().databaseIdentity(), edit);
    try {
        edit.cleanOldPublications(reviewed, store(), *CancellationToken::make());
        ADD_FAILURE() << "cleaned while a publication ran";
    } catch (const RemoteEditPublicationFailure& failure) {
        EXPECT_EQ(failure.kind(), RemoteEditPublicationFailure::Case::busy);
    }
    EXPECT_EQ(testing::treeOf(edit.folder()), tree);
    EXPECT_EQ(storedEdit(store(), edit.id()).storedForm(), edit.storedForm());
}

} // namespace
} // namespace tervalane
