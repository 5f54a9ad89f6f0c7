/*
 * Checks that a workspace belongs to one process at a time and that the store refuses links and
 * other odd entries at its lock and database paths. WorkspaceHolder starts a real second process
 * for the first test; the second uses two stores in this process and probes the lock file with
 * lockIsFree(). The last test goes through a table of setups, planting something in a new
 * workspace before the store's first operation and then checking that nothing was created or
 * written outside it.
 */
#include "StoreTesting.h"
#include "platform/FileSystem.h"
#include "store/SiteStore.h"
#include "testing/TemporaryFolder.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. It is handed to posix_spawn() so that the child
// gets the same environment.
extern char** environ;

namespace tervalane {
namespace {

using testing::failureOf;
using testing::operator""_bytes;
using Case = StoreFailure::Case;

// Another process with the workspace open, until kill() or destruction.
class WorkspaceHolder {
public:
    // Returns only after the child has said "held", so the workspace is already taken when the
    // test goes on.
    explicit WorkspaceHolder(const std::string& folder) {
        int pipe[2];
        // O_CLOEXEC closes both pipe ends in the child when the program starts. The copy that dup2
        // makes on standard output does not inherit the flag and stays open.
        EXPECT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
        std::string program = WORKSPACE_HOLDER;
        char* arguments[] = {program.data(), const_cast<char*>(folder.c_str()), nullptr};
        EXPECT_EQ(::posix_spawn(&process_, program.c_str(), &actions, nullptr, arguments, environ),
                  0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        // The fifth byte stays zero and ends the text for the string comparison.
        char said[5] = {};
        // The parent has closed its own writing end by now. If the child ends without a word,
        // read() therefore returns 0 instead of waiting forever.
        EXPECT_EQ(::read(pipe[0], said, 4), 4) << "the holder did not open the workspace";
        EXPECT_STREQ(said, "held");
        ::close(pipe[0]);
    }
    ~WorkspaceHolder() { kill(); }

    // SIGKILL leaves the child no chance to clean up, so the lock must come free through the end
    // of the process alone. waitpid() makes sure that the process has ended before the test goes
    // on.
    void kill() {
        // Covers a child that never started and a second call from the destructor. A process id of
        // 0 would send the signal to the test's own process group.
        if (process_ <= 0)
            return;
        ::kill(process_, SIGKILL);
        ::waitpid(process_, nullptr, 0);
        process_ = 0;
    }

private:
    pid_t process_ = 0;
};

// Probes with a newly opened file. The tests rely on such a lock also conflicting with one held by
// a store in this same process.
bool lockIsFree(const std::string& path) {
    return platform::tryLockExclusive(platform::openOrCreateNoFollow(path, 0600)) ==
           platform::LockOutcome::locked;
}

TEST(WorkspaceLock, AnotherProcessHoldingTheWorkspaceKeepsTheStoreOutUntilItEnds) {
    testing::TemporaryFolder folder;
    // The store is made first and yet the holder gets the workspace: the lock is taken by the
    // first operation, not by the constructor.
    SiteStore store(folder.path());
    WorkspaceHolder holder(folder.path());
    try {
        store.put("site", "A", "{}"_bytes);
        FAIL() << "wrote into a workspace held by another process";
    } catch (const StoreFailure& failure) {
        EXPECT_EQ(failure.kind(), Case::workspaceInUse);
        EXPECT_STREQ(failure.what(), "Another copy of Tervalane is using this workspace. Quit the "
                                     "other copy, then reopen Tervalane to continue safely.");
    }
    holder.kill();
    // The same store object succeeds now, so a refused opening is not remembered.
    store.put("site", "A", "{}"_bytes);
    EXPECT_EQ(store.record("site", "A"), "{}"_bytes);
}

TEST(WorkspaceLock, StoresOfOneProcessShareTheLockUntilTheLastGoes) {
    testing::TemporaryFolder folder;
    const std::string lock = folder.file("Workspace.lock");
    // Held by pointers so that the test can destroy each store at a chosen moment.
    auto first = std::make_unique<SiteStore>(folder.path());
    auto second = std::make_unique<SiteStore>(folder.path());
    first->put("edit", "1", "one"_bytes);
    second->put("edit", "2", "two"_bytes);
    EXPECT_EQ(first->records("edit").size(), 2u);

    first.reset();
    // Giving the lock up with the first store would let another process in while the second still
    // works.
    EXPECT_FALSE(lockIsFree(lock));
    EXPECT_EQ(second->record("edit", "1"), "one"_bytes);
    second.reset();
    // The lock goes with the last store, not only with the end of the process.
    EXPECT_TRUE(lockIsFree(lock));
    EXPECT_TRUE(std::filesystem::exists(lock));
}

TEST(WorkspaceLock, PlantedLockOrDatabasePathsAreRefused) {
    // plant receives the outer temporary folder, where link targets lie, and the workspace folder
    // inside it. No failure means that the write must succeed.
    struct Setup {
        const char* name;
        std::function<void(const testing::TemporaryFolder&, const std::string&)> plant;
        std::optional<Case> failure;
    } setups[] = {
        {"left by an earlier run",
         [](auto&, const std::string& workspace) {
             // Neither the presence of the lock file nor its content counts; only a lock that is
             // held does.
             std::ofstream(workspace + "/Workspace.lock") << "stale";
         },
         std::nullopt},
        {"lock is a symbolic link",
         [](auto& folder, const std::string& workspace) {
             // The target exists and is empty, so the size check at the end shows whether anything
             // was written through the link.
             std::ofstream(folder.file("elsewhere")) << "";
             std::filesystem::create_symlink(folder.file("elsewhere"),
                                             workspace + "/Workspace.lock");
         },
         Case::database},
        {"lock is a dangling symbolic link",
         [](auto& folder, const std::string& workspace) {
             std::filesystem::create_symlink(folder.file("absent"), workspace + "/Workspace.lock");
         },
         Case::database},
        {"lock is a folder",
         [](auto&, const std::string& workspace) {
             std::filesystem::create_directory(workspace + "/Workspace.lock");
         },
         Case::database},
        {"lock has a second hard link",
         [](auto& folder, const std::string& workspace) {
             // Both names are the same regular file, so refusing symbolic links alone would not
             // catch this case.
             std::ofstream(workspace + "/Workspace.lock") << "";
             std::filesystem::create_hard_link(workspace + "/Workspace.lock", folder.file("other"));
         },
         Case::database},
        {"database is a symbolic link",
         [](auto& folder, const std::string& workspace) {
             // The lock path is in order here, so the refusal has to come from the database path.
             // Following the link could create its missing target.
             std::filesystem::create_symlink(folder.file("elsewhere.sqlite"),
                                             workspace + "/Workspace.sqlite");
         },
         Case::database},
    };
    for (const Setup& setup : setups) {
        testing::TemporaryFolder folder;
        const std::string workspace = folder.file("workspace");
        std::filesystem::create_directory(workspace);
        setup.plant(folder, workspace);
        SiteStore store(workspace);
        EXPECT_EQ(failureOf([&] { store.put("site", "A", "{}"_bytes); }), setup.failure)
            << setup.name;
        // These checks run for each setup, also for those that plant no such link and where the
        // paths are simply absent.
        EXPECT_FALSE(std::filesystem::exists(folder.file("absent"))) << setup.name;
        EXPECT_FALSE(std::filesystem::exists(folder.file("elsewhere.sqlite"))) << setup.name;
        // Only one setup creates this file, and file_size() would throw for a missing one.
        if (std::filesystem::exists(folder.file("elsewhere"))) {
            EXPECT_EQ(std::filesystem::file_size(folder.file("elsewhere")), 0u) << setup.name;
        }
    }
}

} // namespace
} // namespace tervalane
