// A local operation killed for real after each of its irreversible steps,
// then finished by Finish Local Recovery in a fresh store on the same
// workspace: it must end as a run that was never interrupted.
#include "LocalOperationTesting.h"
#include "remote-edit/RemoteEditManagementFailure.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. runAndKill hands it to posix_spawn, so the runner
// starts with the environment this process has at that moment.
extern char** environ;

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using Location = RemoteEdit::LocalLocation;
using testing::readBytes;
using testing::storedEdit;

// The step must be a name the runner's table knows, and nth counts from 1. With anything else the
// runner exits with 2 and prints nothing, which runAndKill reports as a failure.
struct KillPoint {
    const char* step;
    int nth;
};

// Runs the operation in another process up to the kill point and kills it
// there; true when it stopped there, false when it finished first.
bool runAndKill(const std::string& workspace, const Uuid& id, const std::string& operation,
                const KillPoint& at) {
    // O_CLOEXEC closes both ends in the runner at exec. The copy that adddup2 puts on its standard
    // output lacks the flag, so the runner holds the pipe through that alone and lets go of it
    // when it ends.
    int pipe[2];
    EXPECT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    std::string program = LOCAL_OPERATION_RUNNER;
    // posix_spawn takes an array of writable char pointers, so the arguments are copied into named
    // strings that live until the call returns.
    std::string idText = id.text(), nth = std::to_string(at.nth), step = at.step;
    std::string folder = workspace, kind = operation;
    char* arguments[] = {program.data(), folder.data(), idText.data(), kind.data(),
                         step.data(),    nth.data(),    nullptr};
    pid_t process = 0;
    EXPECT_EQ(::posix_spawn(&process, program.c_str(), &actions, nullptr, arguments, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    // The write end is closed before reading starts; while it stayed open here, read could not
    // report the end of the pipe for a runner that exits without a word.
    std::string said;
    char buffer[64];
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<std::size_t>(got));
        // A stopped runner pauses with its pipe still open, so waiting for the end of the output
        // would hang. The newline ends the wait, and the loop joins a line that arrives in pieces.
        if (said.find('\n') != std::string::npos)
            break;
    }
    ::close(pipe[0]);
    const bool stopped = said == "stopped\n";
    // SIGKILL cannot be caught, so no destructor or handler runs and the workspace keeps what the
    // step left.
    if (stopped)
        ::kill(process, SIGKILL);
    // Waiting makes sure the process is gone before the caller opens the workspace again.
    int status = 0;
    ::waitpid(process, &status, 0);
    // A runner that ended by itself must have said "done" and exited with 0. An exception there
    // gives 1 and no line on standard output, so it fails here instead of passing for a finished
    // operation.
    EXPECT_TRUE(stopped || (said == "done\n" && WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << operation << " " << at.step << " " << at.nth << " said \"" << said << "\"";
    return stopped;
}

class LocalOperationKilled : public testing::BegunCopy {
protected:
    // The saved copy handed to another process, killed at the point, and the
    // record finished in a fresh store once it is gone.
    RemoteEdit::LocalManagementResult
    killThenRecover(const RemoteEdit& edit, const std::string& operation, const KillPoint& at) {
        // The runner loads the copy by its id, so changes made in memory must be stored first. The
        // store is then closed, and the one reopened below has to read what the killed process
        // left on disk.
        edit.save(store());
        closeStore();
        EXPECT_TRUE(runAndKill(workspace(), edit.id(), operation, at))
            << operation << " ended before " << at.step << " " << at.nth;
        SiteStore& fresh = reopenStore();
        // Without a journal the kill would have come after the final save, and recovery would have
        // nothing to finish.
        EXPECT_TRUE(storedEdit(fresh, edit.id()).localOperation)
            << operation << " " << at.step << " " << at.nth;
        return recover(edit);
    }
    // Loads the record again because edit still has the state from before the operation, without
    // the journal the other process saved.
    RemoteEdit::LocalManagementResult recover(const RemoteEdit& edit) {
        return storedEdit(store(), edit.id())
            .finishLocalRecovery(store(), *CancellationToken::make());
    }
};

TEST_F(LocalOperationKilled, ADiscardRestoresTheBaselineWithOneDiscardedCopy) {
    // In the order they happen: the journal saved, Working moved to Discarded, the Replacement
    // moved to Working. The second save ends the operation and is covered by the last test.
    for (const KillPoint at : {KillPoint{"saved", 1}, {"renamed", 1}, {"renamed", 2}}) {
        RemoteEdit edit = begin("server text\n");
        testing::writeBytes(edit.file("Working"), "edited\n");
        const auto result = killThenRecover(edit, "discard", at);
        ASSERT_TRUE(result.edit) << at.step << at.nth;
        EXPECT_EQ(readBytes(edit.file("Working")), "server text\n") << at.step << at.nth;
        // A missing list counts as empty. Exactly one entry shows that the rerun did not list the
        // discard twice.
        ASSERT_EQ(
            result.edit->discardedCopies.value_or(std::vector<RemoteEdit::DiscardedLocalCopy>{})
                .size(),
            1u)
            << at.step << at.nth;
        EXPECT_EQ(readBytes(*result.retainedURL), "edited\n") << at.step << at.nth;
        EXPECT_EQ(testing::treeOf(edit.folder() + "/Discarded").size(), 2u) << at.step << at.nth;
        EXPECT_FALSE(storedEdit(store(), edit.id()).localOperation) << at.step << at.nth;
        EXPECT_FALSE(fs::exists(edit.folder() + "/LocalOperations")) << at.step << at.nth;
    }
}

TEST_F(LocalOperationKilled, ACleanUpKeepsTheLatestSnapshotAndMarksTheOthers) {
    // Two of three snapshots go, each renamed to its cleaning place, authorized by a save, then
    // unlinked. The journal is save 1, so the authorizations are saves 2 and 3, and save 4 would
    // be the final one.
    for (const KillPoint at : {KillPoint{"saved", 1},
                               {"renamed", 1},
                               {"saved", 2},
                               {"unlinked", 1},
                               {"renamed", 2},
                               {"saved", 3},
                               {"unlinked", 2}}) {
        RemoteEdit edit = begin("server text\n");
        testing::publishWorking(edit, "one\n");
        testing::publishWorking(edit, "two!\n");
        const auto latest = testing::publishWorking(edit, "three\n");
        const auto result = killThenRecover(edit, "clean", at);
        ASSERT_TRUE(result.edit) << at.step << at.nth;
        EXPECT_EQ(
            testing::treeOf(edit.folder() + "/Publications"),
            (std::vector<std::string>{latest.id.text() + "/", latest.id.text() + "/report.txt"}))
            << at.step << at.nth;
        EXPECT_EQ(readBytes(edit.localURL(Location::snapshot(latest.id))), "three\n");
        const auto revisions = *storedEdit(store(), edit.id()).publishedRevisions;
        // The list keeps publication order, so 0 and 1 are the older two: marked as removed, but
        // not dropped from the list.
        EXPECT_EQ(revisions[0].localSnapshotRemoved, true) << at.step << at.nth;
        EXPECT_EQ(revisions[1].localSnapshotRemoved, true) << at.step << at.nth;
        EXPECT_FALSE(revisions[2].localSnapshotRemoved.value_or(false)) << at.step << at.nth;
        EXPECT_FALSE(storedEdit(store(), edit.id()).localOperation) << at.step << at.nth;
        EXPECT_FALSE(fs::exists(edit.folder() + "/LocalOperations")) << at.step << at.nth;
    }
}

TEST_F(LocalOperationKilled, AMoveToTrashEndsWithTheFolderInTheTrashAndNoRecord) {
    const std::string trash = testing::LinkedDataHome::real() + "/Trash";
    // In order: the journal saved, the whole folder renamed to its quarantine, the quarantine
    // moved to the Trash, the receipt of that move saved.
    for (const KillPoint at :
         {KillPoint{"saved", 1}, {"renamed", 1}, {"trashed", 1}, {"saved", 2}}) {
        const RemoteEdit edit = begin("server text\n");
        std::optional<RemoteEdit::LocalManagementResult> result;
        // Killed between the move and the save of its receipt, the record cannot say where the
        // folder went. The first recovery therefore throws, result stays empty, and a second
        // recovery follows once the folder is back at its quarantine.
        if (std::string(at.step) == "trashed") {
            const std::string failure =
                testing::thrownText([&] { result = killThenRecover(edit, "trash", at); });
            const RemoteEdit recorded = storedEdit(store(), edit.id());
            const std::string quarantine = edit.trashQuarantine(*recorded.localOperation);
            const std::string name = fs::path(quarantine).filename();
            ASSERT_EQ(name.size(), 96u);
            EXPECT_EQ(failure, RemoteEditManagementFailure::trashNeedsReview(name).description());
            // Restored as a file manager restores it: back to where it came
            // from, its information file gone.
            fs::rename(trash + "/files/" + name, quarantine);
            fs::remove(trash + "/info/" + name + ".trashinfo");
            result = recover(edit);
        } else {
            result = killThenRecover(edit, "trash", at);
        }
        EXPECT_FALSE(result->edit) << at.step << at.nth;
        ASSERT_TRUE(result->retainedURL) << at.step << at.nth;
        EXPECT_EQ(fs::path(*result->retainedURL).parent_path(), trash + "/files");
        EXPECT_EQ(readBytes(*result->retainedURL + "/Working/report.txt"), "server text\n")
            << at.step << at.nth;
        EXPECT_FALSE(testing::isStored(store(), edit.id())) << at.step << at.nth;
        EXPECT_FALSE(fs::exists(edit.folder())) << at.step << at.nth;
        // The folder in the Trash must not carry the operation's own working files along.
        EXPECT_FALSE(fs::exists(*result->retainedURL + "/LocalOperations")) << at.step << at.nth;
    }
}

// Killed after the final save, the record holds no journal any more, so no
// rerun comes: nothing of the operation may be left for a folder check to
// refuse.
TEST_F(LocalOperationKilled, AfterTheFinalSaveNothingIsLeftForARerun) {
    struct Case {
        const char* operation;
        KillPoint at;
        std::function<void(RemoteEdit&)> arrange;
    };
    // For the discard, save 2 follows the journal and is the last. For the clean-up, save 4
    // follows the journal and two authorizations.
    const std::vector<Case> cases = {
        {"discard",
         {"saved", 2},
         [](RemoteEdit& edit) {
             testing::writeBytes(edit.file("Working"), "edited\n");
         }},
        {"clean",
         {"saved", 4},
         [](RemoteEdit& edit) {
             testing::publishWorking(edit, "one\n");
             testing::publishWorking(edit, "two!\n");
             testing::publishWorking(edit, "three\n");
         }},
    };
    for (const Case& c : cases) {
        RemoteEdit edit = begin("server text\n");
        c.arrange(edit);
        edit.save(store());
        closeStore();
        // killThenRecover does not fit here: it expects a journal in the stored record and runs
        // the recovery.
        EXPECT_TRUE(runAndKill(workspace(), edit.id(), c.operation, c.at)) << c.operation;
        SiteStore& fresh = reopenStore();
        const RemoteEdit stored = storedEdit(fresh, edit.id());
        EXPECT_FALSE(stored.localOperation) << c.operation;
        EXPECT_FALSE(fs::exists(edit.folder() + "/LocalOperations")) << c.operation;
        EXPECT_TRUE(stored.localManagementReview(fresh, *CancellationToken::make()).canMoveToTrash)
            << c.operation;
    }
}

} // namespace
} // namespace tervalane
