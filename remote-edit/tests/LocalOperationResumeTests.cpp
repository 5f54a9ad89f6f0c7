// Finish Local Recovery from every state an interrupted local operation can
// leave: the journal as recorded, with the files moved by hand as far as an
// earlier run would have moved them.
#include "LocalOperationTesting.h"
#include "remote-edit/RemoteEditManagementFailure.h"
#include "remote-edit/RemoteEditOpenFailure.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using Location = RemoteEdit::LocalLocation;
using Failure = RemoteEditManagementFailure;
using testing::readBytes;
using testing::storedEdit;
using testing::thrownText;
using testing::treeOf;

// The parent folders are made first because rename does not create them; ones that already exist
// are left alone. Like the operation's own moves, it is a rename, so the source is gone
// afterwards.
void moveInto(const std::string& from, const std::string& to) {
    fs::create_directories(fs::path(to).parent_path());
    fs::rename(from, to);
}

// The tests share one pattern: save a copy, let journalOnly start an operation and stop it at its
// first save, move files by hand to imitate later steps, then call recover and compare files and
// record.
class LocalOperationResume : public testing::BegunCopy {
protected:
    // Works from the stored record, so a test that alters a journal in memory must save it before
    // calling this.
    RemoteEdit::LocalManagementResult recover(const RemoteEdit& edit) {
        return storedEdit(store(), edit.id())
            .finishLocalRecovery(store(), *CancellationToken::make());
    }
    // Looks at the record it is given, not the stored one. The result is what the operations take
    // as their first argument.
    RemoteEdit::LocalManagementReview review(const RemoteEdit& edit) {
        return edit.localManagementReview(store(), *CancellationToken::make());
    }
};

TEST_F(LocalOperationResume, ADiscardCompletesFromWhereverItStopped) {
    struct Row {
        const char* state;
        // Cumulative: 2 means that both renames were made, in order.
        int renamesDone;
    };
    for (const Row row : {Row{"nothing moved", 0}, Row{"Working set aside", 1},
                          Row{"the Replacement in Working", 2}}) {
        RemoteEdit edit = begin("server text\n");
        testing::writeBytes(edit.file("Working"), "edited\n");
        edit.save(store());
        // The observer throws at the first save, so the returned record has the journal while
        // Working still holds the edit. The Replacement is already on disk by then, since the
        // third row renames it without creating it.
        const RemoteEdit recorded = testing::journalOnly(store(), edit.id(), [&](const auto& stop) {
            edit.discardChanges(review(edit), store(), *CancellationToken::make(), stop);
        });
        // The operation's id selects both the Discarded and the Replacement location, so the paths
        // built here are the ones recovery will look at.
        const Uuid operation = recorded.localOperation->id;
        const std::string discarded = edit.localURL(Location::discarded(operation));
        // A row with 2 passes both conditions: Working is set aside first, which frees its place
        // for the Replacement.
        if (row.renamesDone >= 1)
            moveInto(edit.file("Working"), discarded);
        if (row.renamesDone >= 2)
            fs::rename(edit.localURL(Location::replacement(operation)), edit.file("Working"));

        const auto result = recover(edit);
        ASSERT_TRUE(result.edit) << row.state;
        EXPECT_EQ(result.retainedURL, discarded) << row.state;
        EXPECT_EQ(readBytes(edit.file("Working")), "server text\n") << row.state;
        EXPECT_EQ(readBytes(discarded), "edited\n") << row.state;
        ASSERT_TRUE(result.edit->discardedCopies) << row.state;
        ASSERT_EQ(result.edit->discardedCopies->size(), 1u) << row.state;
        // The entry carries the id of the interrupted operation, so recovery finished that one and
        // did not start another discard.
        EXPECT_EQ(result.edit->discardedCopies->front().id, operation) << row.state;
        EXPECT_FALSE(result.edit->localOperation) << row.state;
        EXPECT_EQ(result.edit->detail,
                  "Local changes discarded. Original downloaded version restored.")
            << row.state;
        // Equal stored forms show that the returned record is the one last saved, with nothing
        // changed after the save.
        EXPECT_EQ(storedEdit(store(), edit.id()).storedForm(), result.edit->storedForm())
            << row.state;
        EXPECT_FALSE(fs::exists(edit.folder() + "/LocalOperations")) << row.state;
        // Nothing left in the folder may stand in the way of a later move to the Trash.
        EXPECT_TRUE(review(*result.edit).canMoveToTrash) << row.state;
    }
}

TEST_F(LocalOperationResume, ACleanUpCompletesOrKeepsWhatItCannotAccountFor) {
    // Recovery either finishes the clean-up, or throws and leaves files and record as they were.
    enum class Outcome { completed, retained };
    struct Row {
        const char* state;
        // Arranges the first snapshot to go, given its file and its cleaning
        // place; may record its removal as authorized.
        std::function<void(const std::string&, const std::string&, RemoteEdit&)> arrange;
        Outcome outcome;
    };
    // Stands in for the save the clean-up makes between moving a snapshot and unlinking it. It
    // changes the caller's record too, so that record and the stored one stay alike.
    const auto authorize = [this](RemoteEdit& recorded, const Uuid& id) {
        recorded.localOperation->removalAuthorized.push_back(id);
        recorded.save(store());
    };
    // Declared before the rows because their lambdas capture it by reference. The loop sets it for
    // each new copy before calling arrange.
    Uuid first;
    // What decides a row is whether the journal explains the files. A snapshot missing from both
    // places is accounted for once its removal is authorized, because that save comes before the
    // unlink. Without it the file was lost some other way, and a file at both places fits no step,
    // so recovery stops in those two rows.
    const std::vector<Row> rows = {
        {"nothing moved", [](auto&, auto&, RemoteEdit&) {}, Outcome::completed},
        {"moved, not authorized",
         [](const std::string& snapshot, const std::string& cleaning, RemoteEdit&) {
             moveInto(snapshot, cleaning);
         },
         Outcome::completed},
        {"moved and authorized",
         [&](const std::string& snapshot, const std::string& cleaning, RemoteEdit& recorded) {
             moveInto(snapshot, cleaning);
             authorize(recorded, first);
         },
         Outcome::completed},
        {"removed after its authorization",
         [&](const std::string& snapshot, const std::string& cleaning, RemoteEdit& recorded) {
             moveInto(snapshot, cleaning);
             authorize(recorded, first);
             // This is the state after a kill between the unlink and the next save.
             fs::remove(cleaning);
         },
         Outcome::completed},
        {"gone without an authorization",
         [](const std::string& snapshot, const std::string& cleaning, RemoteEdit&) {
             moveInto(snapshot, cleaning);
             fs::remove(cleaning);
         },
         Outcome::retained},
        {"at both places",
         [](const std::string& snapshot, const std::string& cleaning, RemoteEdit&) {
             // Copying instead of moving leaves the snapshot in its own place as well; copy_file
             // needs the parent folder to exist.
             fs::create_directories(fs::path(cleaning).parent_path());
             fs::copy_file(snapshot, cleaning);
         },
         Outcome::retained},
    };
    for (const Row& row : rows) {
        RemoteEdit edit = begin("server text\n");
        testing::publishWorking(edit, "one\n");
        testing::publishWorking(edit, "two!\n");
        const auto latest = testing::publishWorking(edit, "three\n");
        edit.save(store());
        RemoteEdit recorded = testing::journalOnly(store(), edit.id(), [&](const auto& stop) {
            edit.cleanOldPublications(review(edit), store(), *CancellationToken::make(), stop);
        });
        const auto& revisions = *edit.publishedRevisions;
        // Takes the older snapshot whose id text sorts lower, whichever was published first. With
        // ids starting "a1" for revision 0 and "3f" for revision 1, the minimum is "3f", which is
        // not revision 0, so revision 1 is chosen.
        first = std::min(revisions[0].snapshot.id.text(), revisions[1].snapshot.id.text()) ==
                        revisions[0].snapshot.id.text()
                    ? revisions[0].snapshot.id
                    : revisions[1].snapshot.id;
        const std::string cleaning =
            edit.localURL(Location::cleaning(recorded.localOperation->id, first));
        row.arrange(edit.localURL(Location::snapshot(first)), cleaning, recorded);
        // Read after arrange, which may have saved an authorization; a copy taken earlier would
        // differ from the stored record even if recovery changed nothing.
        const std::string before = storedEdit(store(), edit.id()).storedForm();
        const auto tree = treeOf(edit.folder());

        if (row.outcome == Outcome::retained) {
            // The failure names the cleaning place, even in the row where no file is left there.
            EXPECT_EQ(thrownText([&] { recover(edit); }), Failure::retained(cleaning).description())
                << row.state;
            // A refusal may not touch the second snapshot either, so the whole tree is compared.
            EXPECT_EQ(treeOf(edit.folder()), tree) << row.state;
            EXPECT_EQ(storedEdit(store(), edit.id()).storedForm(), before) << row.state;
            continue;
        }
        const auto result = recover(edit);
        ASSERT_TRUE(result.edit) << row.state;
        EXPECT_EQ(result.detail, "Removed older local published versions. The latest version "
                                 "and every server backup were kept.")
            << row.state;
        EXPECT_EQ(
            treeOf(edit.folder() + "/Publications"),
            (std::vector<std::string>{latest.id.text() + "/", latest.id.text() + "/report.txt"}))
            << row.state;
        // Publication order again: the two older revisions are marked and the last is not,
        // whichever of the first two was moved by hand.
        const auto& cleaned = *result.edit->publishedRevisions;
        EXPECT_EQ(cleaned[0].localSnapshotRemoved, true) << row.state;
        EXPECT_EQ(cleaned[1].localSnapshotRemoved, true) << row.state;
        EXPECT_FALSE(cleaned[2].localSnapshotRemoved.value_or(false)) << row.state;
        EXPECT_FALSE(result.edit->localOperation) << row.state;
        EXPECT_EQ(storedEdit(store(), edit.id()).storedForm(), result.edit->storedForm())
            << row.state;
        EXPECT_FALSE(fs::exists(edit.folder() + "/LocalOperations")) << row.state;
    }
}

TEST_F(LocalOperationResume, AMoveToTrashCompletesOrWaitsForTheFolderToBePutBack) {
    // A folder in the Trash without a receipt needs review, because the journal does not tell
    // where it went. Folders at both the edit path and the quarantine are retained, because
    // recovery cannot tell which one counts.
    enum class Outcome { completed, needsReview, retained };
    struct Row {
        const char* state;
        int stepsDone; // 1 moved aside, 2 in the Trash, 3 its receipt saved
        // Used with no steps done, so the edit folder is still in its place and an empty folder
        // takes the quarantine path.
        bool quarantineMade;
        Outcome outcome;
    };
    const std::vector<Row> rows = {
        {"nothing moved", 0, false, Outcome::completed},
        {"moved aside", 1, false, Outcome::completed},
        {"in the Trash, no receipt", 2, false, Outcome::needsReview},
        {"in the Trash with its receipt", 3, false, Outcome::completed},
        {"a folder at the quarantine path too", 0, true, Outcome::retained},
    };
    for (const Row& row : rows) {
        const RemoteEdit edit = begin("server text\n");
        edit.save(store());
        // nativeTrash is passed but not reached: the observer stops the run at the journal's save,
        // before the folder is renamed.
        RemoteEdit recorded = testing::journalOnly(store(), edit.id(), [&](const auto& stop) {
            edit.moveWorkingCopyToTrash(review(edit), store(), *CancellationToken::make(),
                                        RemoteEdit::nativeTrash, stop);
        });
        // Derived from the copy and its journal, so this test and recovery arrive at the same
        // path.
        const std::string quarantine = edit.trashQuarantine(*recorded.localOperation);
        std::optional<std::string> receipt;
        if (row.stepsDone >= 1)
            fs::rename(edit.folder(), quarantine);
        // The Trash is given the quarantine path, not the edit folder, as in a real run. It
        // returns the path the item has there, which serves as the receipt.
        if (row.stepsDone >= 2)
            receipt = RemoteEdit::nativeTrash(quarantine);
        if (row.stepsDone >= 3) {
            // Saving the receipt is what separates this row from the one before; the files lie the
            // same way in both.
            recorded.localOperation->trashReceipt = receipt;
            recorded.save(store());
        }
        if (row.quarantineMade)
            fs::create_directory(quarantine);

        switch (row.outcome) {
        case Outcome::completed: {
            const auto result = recover(edit);
            EXPECT_FALSE(result.edit) << row.state;
            ASSERT_TRUE(result.retainedURL) << row.state;
            // With a receipt recovery must report that same path, not move anything to the Trash
            // again. In the other completed rows recovery makes the move itself, so the path is
            // not known beforehand.
            if (receipt) {
                EXPECT_EQ(result.retainedURL, receipt) << row.state;
            }
            EXPECT_EQ(readBytes(*result.retainedURL + "/Working/report.txt"), "server text\n")
                << row.state;
            EXPECT_EQ(result.detail,
                      "Moved the local working copy to Trash. Server files and backups were kept.")
                << row.state;
            EXPECT_FALSE(testing::isStored(store(), edit.id())) << row.state;
            EXPECT_FALSE(fs::exists(edit.folder())) << row.state;
            EXPECT_FALSE(fs::exists(quarantine)) << row.state;
            break;
        }
        case Outcome::needsReview: {
            // The last part of the quarantine path is what the failure shows, so the item can be
            // recognized in the Trash.
            const std::string name = fs::path(quarantine).filename();
            EXPECT_EQ(name.size(), 96u);
            EXPECT_EQ(thrownText([&] { recover(edit); }),
                      Failure::trashNeedsReview(name).description())
                << row.state;
            // The record stays, so recovery can run again after the folder is put back.
            EXPECT_TRUE(testing::isStored(store(), edit.id())) << row.state;
            EXPECT_EQ(readBytes(*receipt + "/Working/report.txt"), "server text\n") << row.state;
            break;
        }
        case Outcome::retained:
            EXPECT_EQ(thrownText([&] { recover(edit); }),
                      Failure::retained(quarantine).description())
                << row.state;
            EXPECT_TRUE(testing::isStored(store(), edit.id())) << row.state;
            // Both folders are left alone: the edit still has its file and the one at the
            // quarantine is still empty.
            EXPECT_EQ(readBytes(edit.file("Working")), "server text\n") << row.state;
            EXPECT_TRUE(fs::is_empty(quarantine)) << row.state;
            break;
        }
    }
}

TEST_F(LocalOperationResume, AJournalNoRunCouldHaveLeftIsRefusedBeforeAnyFileMoves) {
    using Files = std::vector<RemoteEdit::LocalFileProof>;
    struct Case {
        const char* what;
        bool clean; // else a discard
        std::function<void(RemoteEdit::LocalOperation&)> alter;
    };
    // A discard's journal has three proofs in a fixed order: Working, the baseline, the
    // Replacement. The cases that alter files by index rely on it.
    const std::vector<Case> cases = {
        {"a discard with two proofs", false,
         [](RemoteEdit::LocalOperation& operation) {
             // Drops the Replacement's proof and leaves two of three.
             operation.files.pop_back();
         }},
        {"a discard whose baseline is not the latest version", false,
         [](RemoteEdit::LocalOperation& operation) {
             // Two versions have been published by now, so the baseline has to be the second
             // snapshot; the original download would fit a copy that was not published yet.
             operation.files[1].location = Location::original();
         }},
        {"a Replacement unlike its baseline", false,
         [](RemoteEdit::LocalOperation& operation) {
             // Flipping the lowest bit changes the value whatever it was: 64 becomes 65, and 65
             // becomes 64.
             operation.files[2].sha256[0] ^= 1;
         }},
        {"a clean-up authorizing a snapshot it may not remove", true,
         [](RemoteEdit::LocalOperation& operation) {
             // A fresh random id matches no snapshot of this copy.
             operation.removalAuthorized.push_back(Uuid::random());
         }},
        {"a clean-up without the proof of a snapshot", true,
         [](RemoteEdit::LocalOperation& operation) {
             // Keeps the first three proofs, so the journal must hold at least that many before it
             // is cut.
             operation.files = Files(operation.files.begin(), operation.files.begin() + 3);
         }},
    };
    for (const Case& c : cases) {
        RemoteEdit edit = begin("server text\n");
        testing::publishWorking(edit, "one\n");
        testing::publishWorking(edit, "two!\n");
        // Without this, Working would equal the latest publication and there would be no change to
        // discard.
        if (!c.clean)
            testing::writeBytes(edit.file("Working"), "edited\n");
        edit.save(store());
        RemoteEdit recorded = testing::journalOnly(store(), edit.id(), [&](const auto& stop) {
            if (c.clean)
                edit.cleanOldPublications(review(edit), store(), *CancellationToken::make(), stop);
            else
                edit.discardChanges(review(edit), store(), *CancellationToken::make(), stop);
        });
        // The journal is altered after the stop and saved again, so recovery reads the altered
        // form from the store.
        c.alter(*recorded.localOperation);
        recorded.save(store());
        const auto tree = treeOf(edit.folder());
        EXPECT_EQ(thrownText([&] { recover(edit); }),
                  RemoteEditOpenFailure(RemoteEditOpenFailure::Case::invalidRecord).description())
            << c.what;
        // Tree and record both stay as they were, so the journal is checked before the first
        // rename and a refusal writes nothing.
        EXPECT_EQ(treeOf(edit.folder()), tree) << c.what;
        EXPECT_EQ(storedEdit(store(), edit.id()).storedForm(), recorded.storedForm()) << c.what;
    }
}

TEST_F(LocalOperationResume, ADiscardAlreadyListedIsRefusedOnlyOnceItsFilesAreRestored) {
    RemoteEdit edit = begin("server text\n");
    testing::writeBytes(edit.file("Working"), "edited\n");
    edit.save(store());
    RemoteEdit recorded = testing::journalOnly(store(), edit.id(), [&](const auto& stop) {
        edit.discardChanges(review(edit), store(), *CancellationToken::make(), stop);
    });
    const Uuid operation = recorded.localOperation->id;
    // Builds the entry a finished discard would have added, while the journal is still there. The
    // proof of Working is reused with its location changed to the Discarded place, because the
    // same bytes end up there.
    recorded.discardedCopies =
        std::vector{RemoteEdit::DiscardedLocalCopy{operation, recorded.localOperation->files[0]}};
    recorded.discardedCopies->front().proof.location = Location::discarded(operation);
    recorded.save(store());
    EXPECT_EQ(thrownText([&] { recover(edit); }),
              RemoteEditOpenFailure(RemoteEditOpenFailure::Case::invalidRecord).description());
    // Unlike the journals refused above, this one passes the first check: both renames are made,
    // and the refusal comes when the copy is to be listed again.
    EXPECT_EQ(readBytes(edit.file("Working")), "server text\n");
    EXPECT_EQ(readBytes(edit.localURL(Location::discarded(operation))), "edited\n");
    // The record is not saved on this path, so the journal remains although the files are already
    // in their final places.
    EXPECT_EQ(storedEdit(store(), edit.id()).storedForm(), recorded.storedForm());
}

TEST_F(LocalOperationResume, NeedsARecordedOperation) {
    const RemoteEdit edit = begin("server text\n");
    edit.save(store());
    // The two entry points answer differently without a journal: finishLocalRecovery gives a
    // sentence meant for the user, while resumeLocalOperation treats the record as invalid.
    EXPECT_EQ(thrownText([&] { edit.finishLocalRecovery(store(), *CancellationToken::make()); }),
              "This copy has no interrupted local operation.");
    EXPECT_EQ(thrownText([&] {
                  edit.resumeLocalOperation(store(), *CancellationToken::make(),
                                            RemoteEdit::nativeTrash);
              }),
              RemoteEditOpenFailure(RemoteEditOpenFailure::Case::invalidRecord).description());
    EXPECT_EQ(readBytes(edit.file("Working")), "server text\n");
}

} // namespace
} // namespace tervalane
