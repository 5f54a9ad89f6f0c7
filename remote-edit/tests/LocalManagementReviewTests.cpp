/*
 * Checks what a review says may be done with a working copy and the reasons it gives when
 * something may not. The helpers build a state on disk and in the record without a server:
 * published versions, kept discarded copies or altered files. A table then saves each state,
 * reviews it and compares the flags, counts, reasons and baseline. A last test covers a cancelled
 * review and a record that the store has moved past.
 */
#include "BegunCopy.h"
#include "remote-edit/RemoteEditManagementFailure.h"
#include "remote-edit/RemoteEditOpenFailure.h"
#include "store/StoreFailure.h"
#include "transport/tests/ErrorMatchers.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using Location = RemoteEdit::LocalLocation;
using testing::proofOf;
using testing::writeBytes;

// These sentences are spelled out, so a change of wording shows up here. The reasons that come
// from a failure type are taken from its description instead.
const std::string noChanges = "This working copy has no local changes to discard.";
const std::string saveFirst =
    "Save or discard the local changes before cleaning up this working copy.";
const std::string unsettled = "A pending or older unverified publication must be resolved first. "
                              "Its working copy and server files are kept.";
const std::string recovery =
    RemoteEditManagementFailure(RemoteEditManagementFailure::Case::recoveryRequired).description();
const std::string unavailable =
    RemoteEditOpenFailure(RemoteEditOpenFailure::Case::unavailableCopy).description();
const std::string changed = TervalaneError(TervalaneError::Case::changedSource).description();
const std::string original = "the original downloaded version";
const std::string latest = "the latest version published from this copy";

// Working as it is now, published: its snapshot captured and recorded as the
// latest completed publication.
RemoteEdit::PublicationSnapshot publish(RemoteEdit& edit, const std::string& bytes) {
    writeBytes(edit.file("Working"), bytes);
    // The capture reads Working from disk, so the new bytes must be written first.
    const RemoteEdit::PublicationSnapshot snapshot =
        edit.captureWorking(*CancellationToken::make());
    RemoteEdit::PublishedRevision revision;
    revision.snapshot = snapshot;
    revision.target = RemoteEntry("report.txt", EntryKind::file, snapshot.size, "20240102120000");
    // Earlier revisions are kept and the new one goes last. Calling this several times builds a
    // history in which the last entry is the baseline.
    auto revisions = edit.publishedRevisions.value_or(std::vector<RemoteEdit::PublishedRevision>{});
    revisions.push_back(revision);
    edit.publishedRevisions = revisions;
    edit.publicationSource = snapshot;
    edit.targetName = "report.txt";
    edit.draft = "Tervalane Edit-11111111-2222-4333-8444-555555555555";
    // With a target and a draft but without this mark, the record would count as a pending
    // publication and the review would refuse to discard or clean up.
    edit.finished = true;
    return snapshot;
}

std::string snapshotFile(const RemoteEdit& edit, const RemoteEdit::PublicationSnapshot& snapshot) {
    return edit.localURL(Location::snapshot(snapshot.id));
}

// Write permission is added first, because opening a read-only file for writing would fail.
void rewrite(const std::string& path, const std::string& bytes) {
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    writeBytes(path, bytes);
}

// A discarded copy kept with its proof, then touched as given.
void keepDiscarded(RemoteEdit& edit, const std::function<void(const std::string&)>& touch) {
    const Uuid id = Uuid::random();
    const std::string path = edit.localURL(Location::discarded(id));
    fs::create_directories(fs::path(path).parent_path());
    writeBytes(path, "old\n");
    // The proof is taken before the file is touched, so it describes the old state and the review
    // has to judge the difference.
    edit.discardedCopies = std::vector{
        RemoteEdit::DiscardedLocalCopy{id, testing::proofOf(edit, Location::discarded(id))}};
    touch(path);
}

// What the review must report. An empty reason means that none is given. The old publication
// numbers leave out the latest one, and files is the number of files the review lists.
struct Expected {
    bool canExport, canDiscard, canCleanOldPublications, canMoveToTrash, requiresRecovery;
    int oldPublicationCount;
    std::int64_t oldPublicationBytes;
    std::optional<std::string> discardReason, cleanupReason;
    std::string baseline;
    std::size_t files;
};

// arrange returns a text only when the expected cleanup reason holds a path, which is not known
// until the copy exists. Otherwise the reason in expected stands.
struct ReviewCase {
    const char* name;
    std::function<std::optional<std::string>(RemoteEdit&)> arrange; // the expected text, if any
    Expected expected;
};

class LocalManagementReviews : public testing::BegunCopy {};

TEST_F(LocalManagementReviews, SayWhatMayBeDoneAndWhyNot) {
    const std::vector<ReviewCase> cases = {
        {"never published nor edited",
         [](RemoteEdit&) { return std::nullopt; },
         {true, false, false, true, false, 0, 0, noChanges, std::nullopt, original, 2}},
        {"edited",
         [](RemoteEdit& edit) {
             writeBytes(edit.file("Working"), "changed\n");
             return std::nullopt;
         },
         {true, true, false, false, false, 0, 0, std::nullopt, saveFirst, original, 2}},
        {"three publications, the first snapshot removed",
         [](RemoteEdit& edit) {
             // The versions are 4, 5 and 6 bytes long. The first snapshot is removed and the third
             // is the latest, so one old publication of 5 bytes is left to clean. Working,
             // Original and the two remaining snapshots make four files.
             const auto first = publish(edit, "one\n");
             publish(edit, "two!\n");
             publish(edit, "three\n");
             // Removing the file inside needs write permission on its folder, so that is granted
             // first.
             fs::permissions(fs::path(snapshotFile(edit, first)).parent_path(),
                             fs::perms::owner_all);
             fs::remove_all(fs::path(snapshotFile(edit, first)).parent_path());
             (*edit.publishedRevisions)[0].localSnapshotRemoved = true;
             return std::nullopt;
         },
         {true, false, true, true, false, 1, 5, noChanges, std::nullopt, latest, 4}},
        {"a pending publication",
         [](RemoteEdit& edit) {
             // A target and a draft without the finished mark are enough to make the publication
             // pending. Export stays possible, but nothing may be discarded or cleaned up.
             edit.targetName = "report.txt";
             edit.draft = "Tervalane Edit-11111111-2222-4333-8444-555555555555";
             return std::nullopt;
         },
         {true, false, false, false, false, 0, 0, unsettled, unsettled, original, 1}},
        {"finished without publications",
         [](RemoteEdit& edit) {
             // Finished with no recorded revision is treated like an unresolved publication: there
             // is no snapshot to show what was published.
             edit.finished = true;
             return std::nullopt;
         },
         {true, false, false, false, false, 0, 0, unsettled, unsettled, original, 1}},
        {"an interrupted local operation",
         [](RemoteEdit& edit) {
             // The operation lists no files; its presence in the record is enough to require
             // recovery and to hold back everything but export.
             RemoteEdit::LocalOperation operation;
             operation.id = Uuid::random();
             operation.root = RemoteEdit::directoryIdentity(edit.folder());
             edit.localOperation = operation;
             return std::nullopt;
         },
         {true, false, false, false, true, 0, 0, recovery, recovery, original, 1}},
        {"Working deleted",
         [](RemoteEdit& edit) {
             // Without Working there is nothing to export or compare, so even export is refused
             // and the reported size is 0.
             fs::remove(edit.file("Working"));
             return std::nullopt;
         },
         {false, false, false, false, false, 0, 0, unavailable, unavailable, original, 1}},
        {"an older snapshot altered while Working is changed",
         [](RemoteEdit& edit) {
             const auto first = publish(edit, "one\n");
             publish(edit, "two!\n");
             // "ONE\n" is as long as "one\n", so the size does not show the change. The baseline
             // is the second snapshot, which is intact, so discarding is still offered. Cleanup is
             // refused for the damaged snapshot, and that reason comes before the one about
             // unsaved changes.
             rewrite(snapshotFile(edit, first), "ONE\n");
             writeBytes(edit.file("Working"), "changed\n");
             return std::nullopt;
         },
         {true, true, false, false, false, 0, 0, std::nullopt, unavailable, latest, 3}},
        {"a kept discarded copy whose change time moved",
         [](RemoteEdit& edit) {
             keepDiscarded(edit, [](const std::string& path) {
                 // Only the permissions change here, which moves the change time but not the
                 // content. The copy is still accepted and counts as the third file.
                 fs::permissions(path, fs::perms::owner_read);
             });
             return std::nullopt;
         },
         {true, false, false, true, false, 0, 0, noChanges, std::nullopt, original, 3}},
        {"a kept discarded copy with other content",
         [](RemoteEdit& edit) {
             // "odd\n" has the same length as "old\n", so the refusal rests on more than the size.
             // The altered copy is not listed, which leaves two files.
             keepDiscarded(edit, [](const std::string& path) { writeBytes(path, "odd\n"); });
             return std::nullopt;
         },
         {true, false, false, false, false, 0, 0, noChanges, changed, original, 2}},
        {"an unexpected file",
         [](RemoteEdit& edit) {
             // Every recorded file is fine here, but a move to Trash would take the stray one
             // along. Cleanup is refused with its path, while the discard reason stays the usual
             // one.
             const std::string stray = edit.folder() + "/Working/report.txt~";
             writeBytes(stray, "backup");
             return std::optional("An unrecognized local file is kept at \u201c" + stray +
                                  "\u201d. Review it before moving this working copy to Trash.");
         },
         {true, false, false, false, false, 0, 0, noChanges, std::nullopt, original, 2}},
    };
    for (const ReviewCase& c : cases) {
        // A new copy for each case keeps leftovers of one state out of the next.
        RemoteEdit edit = begin("server text\n");
        // The table is const, so the text found at run time goes into a copy.
        Expected expected = c.expected;
        if (const auto text = c.arrange(edit))
            expected.cleanupReason = *text;
        // The review compares the record with the store, so the arranged state must be saved first
        // or it would be refused as stale.
        edit.save(store());
        const auto review = edit.localManagementReview(store(), *CancellationToken::make());
        EXPECT_EQ(review.canExport, expected.canExport) << c.name;
        EXPECT_EQ(review.canDiscard, expected.canDiscard) << c.name;
        EXPECT_EQ(review.canCleanOldPublications, expected.canCleanOldPublications) << c.name;
        EXPECT_EQ(review.canMoveToTrash, expected.canMoveToTrash) << c.name;
        EXPECT_EQ(review.requiresRecovery, expected.requiresRecovery) << c.name;
        EXPECT_EQ(review.oldPublicationCount, expected.oldPublicationCount) << c.name;
        EXPECT_EQ(review.oldPublicationBytes, expected.oldPublicationBytes) << c.name;
        EXPECT_EQ(review.discardUnavailableReason, expected.discardReason) << c.name;
        EXPECT_EQ(review.cleanupUnavailableReason, expected.cleanupReason) << c.name;
        EXPECT_EQ(review.baselineDescription, expected.baseline) << c.name;
        EXPECT_EQ(review.files.size(), expected.files) << c.name;
        // When export is possible, Working is the first file listed. The condition also keeps
        // front() from being called when there may be no such entry.
        EXPECT_EQ(review.workingBytes, expected.canExport ? review.files.front().size : 0)
            << c.name;
        EXPECT_EQ(review.fileName, "report.txt") << c.name;
        // The folder's identity is reported even when all actions are refused.
        EXPECT_TRUE(review.root.has_value()) << c.name;
    }
}

TEST_F(LocalManagementReviews, AreRefusedForAStaleRecordOrACancel) {
    const RemoteEdit edit = begin("server text\n");
    const auto cancelled = CancellationToken::make();
    // The token is cancelled before the call, so the review must give up although the copy itself
    // is in order.
    cancelled->cancel();
    EXPECT_EQ(testing::thrownCase([&] { edit.localManagementReview(store(), *cancelled); }),
              TervalaneError::Case::cancelled);
    RemoteEdit saved = edit;
    // The store now holds a newer record under the same id, and edit still has the old detail.
    saved.detail = "Saved by another window";
    saved.save(store());
    // This failure is a StoreFailure, so it is caught here and not through thrownCase, which
    // yields TervalaneError cases. A review that returns normally must be reported as a failure by
    // hand.
    try {
        edit.localManagementReview(store(), *CancellationToken::make());
        ADD_FAILURE() << "a stale record was reviewed";
    } catch (const StoreFailure& failure) {
        EXPECT_EQ(failure.kind(), StoreFailure::Case::editChanged);
    }
}

} // namespace
} // namespace tervalane
