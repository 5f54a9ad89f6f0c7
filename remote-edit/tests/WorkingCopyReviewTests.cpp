/*
 * Runs workingCopyReview and captureWorking on real copies on disk. The table test builds records
 * and files in differing conditions and compares the state, texts and flags reported for each.
 * Later tests hand an earlier review back in to see when it is reused, then look at the snapshot a
 * capture writes and at what a cancelled capture leaves. The tests build their copies with
 * copyOnDisk and delete the copy's folder after their checks.
 */
#include "CopyOnDisk.h"
#include "remote-edit/RemoteEditOpenFailure.h"
#include "remote-edit/Sha256.h"
#include "transport/CancellationToken.h"
#include "transport/tests/ErrorMatchers.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using State = RemoteEdit::WorkingCopyReview::State;
using testing::copyOnDisk;
using testing::readBytes;
using testing::saveByRename;
using testing::writeBytes;

// 12 bytes long, against 20 for edited, so swapping one for the other changes the size too. Tests
// that need an unseen size change write "OPENED TEXT\n", also 12 bytes.
const std::string opened = "opened text\n";
const std::string edited = "edited text, longer\n";

RemoteEdit::WorkingCopyReview
review(const RemoteEdit& edit,
       const std::optional<RemoteEdit::WorkingCopyReview>& previous = std::nullopt) {
    // Nothing cancels this token, so a throw from the review comes from the copy and not from a
    // cancellation.
    return edit.workingCopyReview(previous, *CancellationToken::make());
}

RemoteEdit::PublicationSnapshot capture(const RemoteEdit& edit) {
    return edit.captureWorking(*CancellationToken::make());
}

// Published as it was opened; then, when given, a further publication of
// Working captured and prepared but not finished.
RemoteEdit published(RemoteEdit edit) {
    // The capture comes first because it writes the snapshot file into this copy's own
    // Publications folder, where a review later looks for the last published revision.
    const RemoteEdit::PublicationSnapshot snapshot = capture(edit);
    RemoteEdit done = testing::publishedCopy(snapshot);
    // The publication fields come from done, but the record keeps the id, endpoint, parent and
    // original of the edit passed in, so its files are still found.
    RemoteEdit result(edit.id(), edit.endpoint(), edit.parent(), edit.original());
    result.uploadReplacement = false;
    result.publishedRevisions = done.publishedRevisions;
    result.publicationSource = done.publicationSource;
    result.targetName = done.targetName;
    result.draft = done.draft;
    result.finished = true;
    result.detail = done.detail;
    return result;
}

// Leaves the record with a captured source, a target and a draft but does not set finished, which
// is what a review reports as pending. The capture freezes Working as it is now; whatever the
// caller saves afterwards counts as newer.
RemoteEdit pending(RemoteEdit edit) {
    edit.publicationSource = capture(edit);
    edit.targetName = "report.txt";
    edit.draft = "Tervalane Edit-11111111-2222-4333-8444-555555555555";
    return edit;
}

struct ReviewCase {
    const char* what;
    // A function and not a finished record, so that a row's files are made only when the loop
    // reaches it.
    std::function<RemoteEdit()> record;
    State state;
    std::string detail;
    bool canPublish;
    // The defaults suit most rows; a row names these two only where a new name is required or a
    // target is pending.
    bool requiresNewName = false;
    std::optional<std::string> pendingTargetName = std::nullopt;
};

TEST(WorkingCopyReview, TellsTheStateFromTheRecordAndTheFiles) {
    const std::string ready = "Working copy ready";
    const std::string changed = "Local changes are ready to publish to report.txt.";
    const std::string captured =
        "Publication pending. Retry finishes the captured version at its reviewed destination.";
    const std::string newer = "Publication pending for the captured version. Newer local "
                              "changes are kept for the next publication.";
    const std::vector<ReviewCase> cases = {
        {"fresh", [] { return copyOnDisk(opened); }, State::ready, ready, true},
        {"saved by rename",
         [] {
             RemoteEdit edit = copyOnDisk(opened);
             saveByRename(edit, edited);
             return edit;
         },
         State::changed, changed, true},
        {"saved in place, same size",
         [] {
             RemoteEdit edit = copyOnDisk(opened);
             // Same length as before, so only the contents can tell the review that Working was
             // edited.
             writeBytes(edit.file("Working"), "OPENED TEXT\n");
             return edit;
         },
         State::changed, changed, true},
        {"published, unchanged", [] { return published(copyOnDisk(opened)); }, State::published,
         "Published as report.txt", false},
        {"published, then edited",
         [] {
             RemoteEdit edit = published(copyOnDisk(opened));
             saveByRename(edit, edited);
             return edit;
         },
         State::changed, changed, true},
        {"pending", [] { return pending(copyOnDisk(opened)); }, State::pending, captured, true,
         false, "report.txt"},
        {"pending with newer edits",
         [] {
             RemoteEdit edit = pending(copyOnDisk(opened));
             // Saved after pending() took its capture: the snapshot still holds the opened text
             // while Working holds the edited one, which selects the text about newer changes.
             saveByRename(edit, edited);
             return edit;
         },
         State::pending, newer, true, false, "report.txt"},
        {"legacy, whatever Working holds",
         [] {
             RemoteEdit edit = copyOnDisk(opened);
             saveByRename(edit, edited);
             // Finished is set by hand, without the publishedRevisions that published() fills in.
             // The review then has no published version to compare Working with and allows
             // publishing only under a new name.
             edit.finished = true;
             edit.detail = "Published";
             return edit;
         },
         State::legacyPublished,
         "Earlier publication needs review. Keep this working copy and publish only to a new, "
         "unused filename.",
         true, true},
        {"a journal, Working deleted",
         [] {
             RemoteEdit edit = copyOnDisk(opened);
             edit.localOperation = RemoteEdit::LocalOperation{
                 Uuid::random(), RemoteEdit::LocalOperation::Kind::discard, {}, {}, {}, {}};
             // With a journal in the record the review has to answer without Working, so the
             // missing file must not turn into an error.
             fs::remove(edit.file("Working"));
             return edit;
         },
         State::pending,
         "Local file recovery is required. Use Finish Local Recovery before editing or "
         "publishing this copy.",
         false},
        {"two backups kept",
         [] {
             RemoteEdit edit = published(copyOnDisk(opened));
             // The names are joined with a comma and appended to the status text; state and
             // canPublish stay those of a published copy.
             edit.retainedBackupNames =
                 std::vector<std::string>{"report (2).txt", "report (3).txt"};
             return edit;
         },
         State::published,
         "Published as report.txt Earlier remote backups kept: report (2).txt, report (3).txt.",
         false},
    };
    for (const ReviewCase& expected : cases) {
        const RemoteEdit edit = expected.record();
        const RemoteEdit::WorkingCopyReview found = review(edit);
        EXPECT_EQ(found.state, expected.state) << expected.what;
        EXPECT_EQ(found.detail, expected.detail) << expected.what;
        EXPECT_EQ(found.canPublish, expected.canPublish) << expected.what;
        EXPECT_EQ(found.requiresNewName, expected.requiresNewName) << expected.what;
        EXPECT_EQ(found.pendingTargetName, expected.pendingTargetName) << expected.what;
        EXPECT_EQ(found.defaultTargetName, "report.txt") << expected.what;
        // A review lists files unless a local operation is recorded, so the list is empty in the
        // journal row and filled in the others.
        EXPECT_EQ(found.files.empty(), edit.localOperation.has_value()) << expected.what;
        fs::remove_all(edit.folder());
    }
}

TEST(WorkingCopyReview, AnAlteredLastSnapshotMakesTheCopyUnavailable) {
    const RemoteEdit edit = published(copyOnDisk(opened));
    // The snapshot file is named by the id of the last published revision. Captures are read-only
    // (0400), so it is made writable before its bytes are replaced by others of the same length.
    const std::string snapshot =
        edit.file("Publications/" + edit.publishedRevisions->back().snapshot.id.text());
    ::chmod(snapshot.c_str(), 0600);
    writeBytes(snapshot, "OPENED TEXT\n");
    try {
        // Returning normally is the failure here. Another exception type is not caught below and
        // fails the test as well.
        review(edit);
        ADD_FAILURE() << "reviewed";
    } catch (const RemoteEditOpenFailure& failure) {
        EXPECT_EQ(failure.kind(), RemoteEditOpenFailure::Case::unavailableCopy);
    }
    fs::remove_all(edit.folder());
}

TEST(WorkingCopyReview, AnUnchangedCopyIsNotReadAgainButAnEditorsSaveIs) {
    const RemoteEdit edit = copyOnDisk(opened);
    RemoteEdit::WorkingCopyReview previous = review(edit);
    // A text no full review gives: returned as it is, so nothing was hashed.
    previous.detail = "as reviewed before";
    EXPECT_EQ(review(edit, previous), previous);

    // The files are untouched but the record differs, and a review is reused only for the record
    // it was made from, so the marker text must give way to a fresh one.
    RemoteEdit changedRecord = edit;
    changedRecord.detail = "another status";
    EXPECT_EQ(review(changedRecord, previous).detail, "Working copy ready");

    ::chmod(edit.file("Working").c_str(), 0644); // a new change time, same bytes
    EXPECT_EQ(review(edit, previous).detail, "Working copy ready");
    // A new baseline is needed: the old review predates the chmod and would be refused for that
    // alone, which would prove nothing about the rename.
    previous = review(edit);
    previous.detail = "as reviewed before";
    saveByRename(edit, opened); // a new inode, same bytes and size
    EXPECT_EQ(review(edit, previous).detail, "Working copy ready");
    fs::remove_all(edit.folder());
}

TEST(CaptureWorking, FreezesWorkingAsAReadOnlySnapshot) {
    // Covers an empty file and one of 200,020 bytes, whose last 20 differ from the run of x, so a
    // lost or misplaced tail shows up.
    for (const std::string& bytes : {std::string(), std::string(200000, 'x') + edited}) {
        const RemoteEdit edit = copyOnDisk(bytes);
        const RemoteEdit::PublicationSnapshot snapshot = capture(edit);
        const std::string path = edit.file("Publications/" + snapshot.id.text());
        EXPECT_EQ(readBytes(path), bytes);
        EXPECT_EQ(snapshot.size, static_cast<std::int64_t>(bytes.size()));
        remoteEdit::Sha256 expected;
        expected.update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        EXPECT_EQ(snapshot.sha256, expected.hexadecimal());
        struct stat status {};
        ASSERT_EQ(::lstat(path.c_str(), &status), 0);
        // The mask drops the file type bits and keeps the permissions: the owner may read the
        // snapshot and nobody may write it. Its parent, Publications, is open to the owner alone.
        EXPECT_EQ(status.st_mode & 07777, 0400u);
        ASSERT_EQ(::lstat(fs::path(path).parent_path().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0700u);
        fs::remove_all(edit.folder());
    }
}

TEST(CaptureWorking, ACancelledCaptureLeavesNoSnapshotFolder) {
    // 64 << 20 is 67,108,864 bytes, enough work that the capture should still be writing when the
    // other thread sees its first bytes.
    const RemoteEdit edit = copyOnDisk(std::string(64 << 20, 'w'));
    const std::string publications = edit.folder() + "/Publications";
    auto token = CancellationToken::make();
    // Cancels once the snapshot has its first bytes.
    std::jthread canceller([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            std::error_code error;
            // A finished snapshot lies directly in Publications; this looks one folder deeper, at
            // a file still being written. Until the folder exists the error overload yields an
            // empty range. On failure file_size returns the largest value, which is above 0, hence
            // the extra check of error.
            for (const auto& folder : fs::directory_iterator(publications, error))
                for (const auto& file : fs::directory_iterator(folder.path(), error))
                    if (fs::file_size(file.path(), error) > 0 && !error) {
                        token->cancel();
                        return;
                    }
        }
    });
    EXPECT_EQ(testing::thrownCase([&] { edit.captureWorking(*token); }),
              TervalaneError::Case::cancelled);
    // Ends the polling loop even if it never found a file; without this the join would wait for
    // ever. Only after the join is the folder examined.
    canceller.request_stop();
    canceller.join();
    // Publications itself may stay, but the folder the capture was writing in must be gone.
    EXPECT_TRUE(fs::is_empty(publications));
    fs::remove_all(edit.folder());
}

} // namespace
} // namespace tervalane
