/*
 * Tests what the remote edits window permits, which message it shows and when it reports a
 * failure, while the stored records change underneath it. The table tests alter a record, the
 * working bytes or the selection, let the workspace list its edits again and then question the
 * window model. Their cases share one workspace, so each one either restores the first state or
 * rewrites the record from the same starting copy. The last test drives the refresh loop by manual
 * time and counts waiting timers to tell how many loops are still running.
 */
#include "platform/Bytes.h"
#include "store/StoreFailure.h"
#include "ui/remote-edits/tests/RemoteEditsTesting.h"
#include "workspace/WorkspaceModel.h"

#include <chrono>

namespace tervalane::testing {
namespace {

using namespace std::chrono_literals;
using State = remoteEdit::WorkingCopyReview::State;

// The window's checks, as flags to compare at once.
struct Checks {
    // The order of the fields is the order of the braces in the case table: {true, false, true,
    // false, true} means that managing, cleaning and publishing are possible, while discarding is
    // not and there are no old publications.
    bool manage;
    bool discard;
    bool clean;
    bool old;
    bool publish;

    friend bool operator==(const Checks&, const Checks&) = default;
};

// Lets a failed comparison print the flags by name.
std::ostream& operator<<(std::ostream& out, const Checks& checks) {
    return out << "manage " << checks.manage << " discard " << checks.discard << " clean "
               << checks.clean << " old " << checks.old << " publish " << checks.publish;
}

// The first four questions take no record and so depend on the window's selection. The last is
// about the edit passed in, which may be a different one or be asked about with nothing selected.
Checks checksOf(const RemoteEditsWindowModel& window, const RemoteEdit& edit) {
    return {window.canManage(), window.canDiscard(), window.canClean(), window.hasOldPublications(),
            window.canPublish(edit)};
}

// The same record under another endpoint, as one opened from another
// account would be stored.
RemoteEdit underEndpoint(const RemoteEdit& edit, TransferRecord::Endpoint endpoint) {
    // The id stays, so the moved record is still found under it. Besides the constructor's
    // arguments just finished and detail are carried over; a target name, draft or list of
    // revisions would be lost.
    RemoteEdit moved(edit.id(), std::move(endpoint), edit.parent(), edit.original());
    moved.finished = edit.finished;
    moved.detail = edit.detail;
    return moved;
}

class RemoteEditsWindowChecks : public RemoteEditsTest {};

TEST_F(RemoteEditsWindowChecks, FollowTheSelectedRecordItsReviewAndTheWorkspace) {
    WorkspaceModel& workspace = connected({"notes.txt"});
    const RemoteEdit first = openCopy(workspace, "notes.txt");
    const Uuid id = first.id();

    // A selection made before the first refresh finished waits for it.
    RemoteEditsWindowModel early(workspace);
    early.setWindow(&window);
    workspace.setSelectedRemoteEditID(id);
    early.appear();
    // The refresh moves on while the driver runs, and it has not run since appear, so the window
    // is still loading here. Until it is done even the copy passed in cannot be published.
    EXPECT_TRUE(early.loading());
    EXPECT_FALSE(early.canManage());
    EXPECT_FALSE(early.canPublish(first));
    ASSERT_TRUE(driver.runUntil([&] { return !early.loading(); }));
    EXPECT_TRUE(early.canManage());
    // Ends this window's refreshing before the second window starts its own.
    early.disappear();

    std::unique_ptr<RemoteEditsWindowModel> shown = shownWindow(workspace);
    RemoteEditsWindowModel& view = *shown;
    // Writing to this path stands for a save in the editor.
    const std::string working = first.file("Working");
    // A target name and a draft without the finished flag make a publication that began and did
    // not end, which the review reports as pending.
    const auto interrupted = [](RemoteEdit& edit) {
        edit.targetName = "notes.txt";
        edit.draft = ".tervalane-draft";
    };

    struct Case {
        const char* name;
        std::function<void()> arrange;
        Checks expected;
        std::function<void()> undo;
    };
    // For cases that need nothing arranged or undone.
    const auto same = [] {
    };
    // Puts back everything a case may have touched: the record, the bytes and the selection. The
    // listing comes last because the review has to be made from the restored state.
    const auto restore = [&] {
        first.save(*workspace.store());
        writeTextFile(working, "server text");
        workspace.setSelectedRemoteEditID(id);
        driver.finish(workspace.loadEdits());
    };
    // Cleaning and discarding exclude each other: an unchanged copy can be cleaned but not
    // discarded, an edited one discarded but not cleaned. An open operation or publication rules
    // out both.
    const Case cases[] = {
        {"a ready copy", same, {true, false, true, false, true}, same},
        // Publishing asks about the edit it is given, not the selection.
        {"no selection",
         [&] { workspace.setSelectedRemoteEditID(std::nullopt); },
         {false, false, false, false, true},
         restore},
        {"an id that is not listed",
         [&] { workspace.setSelectedRemoteEditID(Uuid::random()); },
         {false, false, false, false, true},
         restore},
        {"a changed copy",
         [&] {
             // The new bytes count once the edits are listed again, so every write to the working
             // copy is followed by loadEdits.
             writeTextFile(working, "edited");
             driver.finish(workspace.loadEdits());
         },
         {true, true, false, false, true},
         restore},
        {"a journaled local operation",
         [&] {
             rewrite(workspace, first, [](RemoteEdit& edit) {
                 RemoteEdit::LocalOperation operation;
                 operation.id = Uuid::random();
                 // The root is the identity of the copy's actual folder. With the operation in its
                 // record the copy can still be managed, but not discarded, cleaned or published.
                 operation.root = RemoteEdit::directoryIdentity(edit.folder());
                 edit.localOperation = operation;
             });
         },
         {true, false, false, false, false},
         restore},
        {"a publication interrupted under its name",
         [&] { rewrite(workspace, first, interrupted); },
         {true, false, false, false, true},
         restore},
        {"an earlier publication of an older record form",
         [&] { rewrite(workspace, first, [](RemoteEdit& edit) { edit.finished = true; }); },
         {true, false, false, false, true},
         restore},
        {"a busy workspace",
         [&] {
             writeTextFile(working, "edited");
             driver.finish(workspace.loadEdits());
             // Set after the listing has finished, so the review already knows the edited bytes.
             // That is why discard stays true while manage and publish turn false.
             workspace.setChangingFiles(true);
         },
         {false, true, false, false, false},
         [&] {
             // Lowered first, so that the listing inside restore does not run in a busy workspace.
             workspace.setChangingFiles(false);
             restore();
         }},
        {"another account",
         [&] {
             writeTextFile(working, "edited");
             TransferRecord::Endpoint other = first.endpoint();
             // One more letter makes it a different account. The copy can still be managed and
             // discarded, but not published over this connection.
             other.username += "x";
             underEndpoint(first, other).save(*workspace.store());
             driver.finish(workspace.loadEdits());
         },
         {true, true, false, false, false},
         restore},
        {"a host differing only in case",
         [&] {
             writeTextFile(working, "edited");
             TransferRecord::Endpoint other = first.endpoint();
             // Host names are compared without regard to case, so publishing stays possible here,
             // unlike with a changed user name. The cast is needed because toupper is undefined
             // for negative char values.
             for (char& letter : other.host)
                 letter = char(std::toupper(static_cast<unsigned char>(letter)));
             underEndpoint(first, other).save(*workspace.store());
             driver.finish(workspace.loadEdits());
         },
         {true, true, false, false, true},
         restore},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        test.arrange();
        // A mismatch does not stop the loop, so undo still runs and the next case finds the first
        // state again.
        EXPECT_EQ(checksOf(view, listed(workspace, id)), test.expected);
        test.undo();
    }

    // Review states as the core reports them.
    struct StateCase {
        const char* name;
        std::function<void(RemoteEdit&)> change;
        State state;
    };
    const StateCase states[] = {
        {"pending", interrupted, State::pending},
        {"legacy", [](RemoteEdit& edit) { edit.finished = true; }, State::legacyPublished},
    };
    for (const StateCase& test : states) {
        SCOPED_TRACE(test.name);
        rewrite(workspace, first, test.change);
        const std::optional<RemoteEditPresentation> shownEdit =
            workspace.presentation(listed(workspace, id));
        // Has to end the test on failure, as the next line dereferences both.
        ASSERT_TRUE(shownEdit && shownEdit->review);
        EXPECT_EQ(shownEdit->review->state, test.state);
        restore();
    }

    // Older publications with and without their local snapshots.
    remoteEdit::PublishedRevision latest;
    // A template for the revisions below, which differ from it in their snapshot id and in whether
    // the local snapshot is marked as removed.
    latest.snapshot = {Uuid::random(), 3, std::string(64, 'a')};
    latest.target = RemoteEntry("notes.txt", EntryKind::file, 3);
    struct History {
        const char* name;
        // One entry per revision, oldest first, where nullopt means that the record says nothing
        // about removal. The last entry is the current publication and does not count as old. So
        // {true, nullopt} leaves nothing old, while {false, nullopt} and {nullopt, nullopt} each
        // leave one.
        std::vector<std::optional<bool>> removed;
        bool old;
    };
    const History histories[] = {
        {"a single revision", {std::nullopt}, false},
        {"an older one still kept", {std::nullopt, std::nullopt}, true},
        {"an older one kept, said so", {false, std::nullopt}, true},
        {"the older one cleaned away", {true, std::nullopt}, false},
    };
    for (const History& test : histories) {
        SCOPED_TRACE(test.name);
        rewrite(workspace, first, [&](RemoteEdit& edit) {
            std::vector<remoteEdit::PublishedRevision> revisions;
            for (const std::optional<bool>& removed : test.removed) {
                remoteEdit::PublishedRevision revision = latest;
                // Without an id of their own all revisions would name the same snapshot.
                revision.snapshot.id = Uuid::random();
                revision.localSnapshotRemoved = removed;
                revisions.push_back(revision);
            }
            // The newest revision is the one published last, so its snapshot is the source. Every
            // history has at least one entry, which back relies on.
            edit.publicationSource = revisions.back().snapshot;
            edit.targetName = "notes.txt";
            edit.draft = ".tervalane-draft";
            edit.finished = true;
            edit.publishedRevisions = revisions;
        });
        // Makes sure that the revisions survived being stored and read, so that a false answer
        // below cannot come from a lost history.
        ASSERT_EQ(listed(workspace, id).publishedRevisions->size(), test.removed.size());
        EXPECT_EQ(view.hasOldPublications(), test.old);
        restore();
    }
}

TEST_F(RemoteEditsWindowChecks, PublicationNamesAreJudgedByteForByte) {
    WorkspaceModel& workspace = connected({"caf\xc3\xa9.txt"});
    const RemoteEdit copy = openCopy(workspace, "caf\xc3\xa9.txt");
    writeTextFile(copy.file("Working"), "edited");
    std::unique_ptr<RemoteEditsWindowModel> shown = shownWindow(workspace);
    RemoteEditsWindowModel& view = *shown;
    // Both names look the same on screen. This one writes the accented letter as the two bytes c3
    // a9 and equals the server file's name; the other writes a plain e followed by the combining
    // accent cc 81, and so counts as a different file.
    const std::string nfc = "caf\xc3\xa9.txt";
    const std::string nfd = "cafe\xcc\x81.txt";

    const std::string replace = "Tervalane checks the server file against the original or its "
                                "last published version and keeps the previous server version "
                                "under a numbered name.";
    const std::string separate =
        "Tervalane publishes a separate copy. Choose a name that is available in this folder.";
    const std::string retry = "Retry the saved publication. Any changes saved in your editor "
                              "after that publication began stay in the working copy for your "
                              "next Publish.";
    const std::string newName = "Tervalane cannot verify which version was last published from "
                                "this older working copy. Choose a new, unused filename.";

    struct Case {
        const char* record;
        std::string name;
        bool valid;
        std::string message;
    };
    // The message follows from the record and from whether the name equals the original, not from
    // whether the name is valid: "a/b" is refused and still gets the text for a separate copy. The
    // reserved prefix counts only at the start and in lower case, so ".Tervalane-x" and
    // "a.tervalane-x" pass. Spaces are not trimmed, which makes " " plus the original name a
    // separate, valid name.
    const Case cases[] = {
        {"plain", nfc, true, replace},
        {"plain", nfd, true, separate},
        {"plain", nfc + "x", true, separate},
        {"plain", " " + nfc, true, separate},
        {"plain", ".tervalane-x", false, separate},
        {"plain", ".Tervalane-x", true, separate},
        {"plain", "a.tervalane-x", true, separate},
        {"plain", ".", false, separate},
        {"plain", "..", false, separate},
        {"plain", "a/b", false, separate},
        {"plain", "", false, separate},
        {"plain", "tab\there", false, separate},
        {"pending", "other.txt", false, retry},
        {"pending", "pending.txt ", false, retry},
        {"legacy", nfc, false, newName},
        {"legacy", nfd, true, newName},
        {"legacy", "fresh.txt", true, newName},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.record) + " [" + test.name + "]");
        const std::string record = test.record;
        // Each case starts from the unchanged copy, so the target name and draft of a pending case
        // do not leak into the legacy cases after it.
        rewrite(workspace, copy, [&](RemoteEdit& edit) {
            if (record == "pending") {
                edit.targetName = "pending.txt";
                edit.draft = ".tervalane-draft";
            }
            if (record == "legacy")
                edit.finished = true;
        });
        // Looked up after the rewrite, because the listing may have replaced the records.
        const RemoteEdit& edit = listed(workspace, copy.id());
        view.setName(test.name);
        EXPECT_EQ(view.validPublicationName(edit), test.valid);
        EXPECT_EQ(view.publicationMessage(edit), test.message);
        EXPECT_EQ(view.filenameLocked(edit), record == "pending");
    }
    // The pending name itself is the one that passes.
    const RemoteEdit& pending = listed(workspace, copy.id());
    view.setName("pending.txt");
    EXPECT_TRUE(view.validPublicationName(pending));

    // No review for this saved state: nothing passes, the copy is checked first.
    RemoteEdit unreviewed = pending;
    // This change is made to a local copy and never saved, so the workspace holds no review for a
    // record in this state. The name that was accepted just above is now refused.
    unreviewed.detail = "another state";
    EXPECT_FALSE(view.validPublicationName(unreviewed));
    EXPECT_EQ(view.publicationMessage(unreviewed), "Wait for the working copy to be checked.");
}

TEST_F(RemoteEditsWindowChecks, ARepeatedRefreshFailureIsShownOnce) {
    WorkspaceModel& workspace = connected({"notes.txt"});
    openCopy(workspace, "notes.txt");
    std::unique_ptr<RemoteEditsWindowModel> shown = shownWindow(workspace);
    RemoteEditsWindowModel& view = *shown;
    std::vector<std::string> alerts;
    // The issue is taken away as soon as it is seen. A repeated report would therefore add another
    // alert, and a single entry proves that the view itself held the repeats back.
    QObject::connect(&view, &RemoteEditsWindowModel::changed, [&] {
        if (view.issue()) {
            alerts.push_back(*view.issue());
            view.clearIssue();
        }
    });
    const auto seconds = [&](int count) {
        for (int second = 0; second < count; ++second) {
            timers.advance(1s);
            // The loop waits again once its refresh is done, so one waiting timer means that this
            // second has been fully handled. This works only while a single loop is running.
            ASSERT_TRUE(driver.runUntil([&] { return timers.waiting() == 1; }));
        }
    };

    const std::string damaged = Uuid::random().text();
    // These bytes cannot be read as a record, so each of the ten refreshes fails in the same way
    // and one alert is expected.
    workspace.store()->put("edit", damaged, Bytes{'{', 'x'});
    seconds(10);
    ASSERT_EQ(alerts.size(), 1u);
    // Another failure is shown at once.
    workspace.store()->remove("edit", damaged);
    // Relies on the failed refreshes having kept the edits listed before them.
    RemoteEdit foreign = workspace.edits().front();
    // A readable record stored under a key that is not its own id. No time passes between the
    // removal and this line, so no refresh succeeds in between and the second alert is due to the
    // failure being a different one.
    workspace.store()->put("edit", damaged, bytesOf(foreign.storedForm()));
    seconds(3);
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1], StoreFailure(StoreFailure::Case::invalidRecord).description());
    EXPECT_NE(alerts[0], alerts[1]);
    // After a success the same failure is shown again.
    workspace.store()->remove("edit", damaged);
    // One refresh without the damaged entry succeeds, which makes the view forget the failure it
    // last showed.
    seconds(1);
    workspace.store()->put("edit", damaged, bytesOf(foreign.storedForm()));
    seconds(5);
    // Five failing seconds add a single alert to the two before.
    ASSERT_EQ(alerts.size(), 3u);
    EXPECT_EQ(alerts[2], alerts[1]);
    // Lets the refreshes below succeed, so the count of alerts has to stay at three.
    workspace.store()->remove("edit", damaged);

    // A child window's loop ends at its next step once that window closed.
    WorkspaceModel& child = workspace.registerChild();
    child.setWorkspaceWindow(&window);
    RemoteEditsWindowModel childView(child);
    childView.setWindow(&window);
    childView.appear();
    ASSERT_TRUE(driver.runUntil([&] { return !childView.loading(); }));
    // One timer belongs to the first view's loop and one to the child's.
    ASSERT_EQ(timers.waiting(), 2u);
    child.setClosedWindow(true);
    // Closing alone does not wake the loop; it notices at its next step, which needs the second to
    // pass.
    timers.advance(1s);
    ASSERT_TRUE(driver.runUntil([&] { return timers.waiting() == 1; }));
    // The count could reach one while a loop is still about to wait again. After draining, it has
    // to be one still.
    driver.drain();
    EXPECT_EQ(timers.waiting(), 1u);
    EXPECT_EQ(alerts.size(), 3u);

    // Going away ends the loop at once.
    view.disappear();
    timers.advance(1s);
    driver.drain();
    // A loop still running would have started to wait for its next second again.
    EXPECT_EQ(timers.waiting(), 0u);
}

} // namespace
} // namespace tervalane::testing
