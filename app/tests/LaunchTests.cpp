/*
 * Runs the built application as a separate process and judges it from outside, by its exit status,
 * its log and the files it leaves. The fixture prepares a scratch home and puts it into the
 * environment, which the child inherits when it is spawned, so the environment has to be complete
 * before a Launch is made. The test process plays the other side: the instance already running,
 * the starter of the process that holds the workspace lock, or the store that seeds and later
 * reads the queue. A store opened here is closed before the application is started on the same
 * folder.
 */
#include "platform/qt/InstanceActivationChannel.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"
#include "store/tests/QueueTesting.h"
#include "testing/ChildProcess.h"
#include "testing/MainThreadDriver.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace tervalane {
namespace {

// The application started offscreen in the test's scratch home, its output
// in a log; the exit status once it ended.
class Launch {
public:
    Launch(const std::string& log) : log_(log) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        // Comes after the log was opened as standard output, so both streams share one open file
        // and neither overwrites the other.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        char* argv[] = {const_cast<char*>(TERVALANE_EXECUTABLE), nullptr};
        // Returns the error number itself instead of setting errno. The environment is read at
        // this moment; later changes by the test do not reach the child.
        EXPECT_EQ(posix_spawn(&pid_, TERVALANE_EXECUTABLE, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Launch() {
        // With a status recorded the process has been reaped and its number may belong to another
        // one by now, so it must not be killed again. Otherwise the wait after the kill keeps a
        // zombie from staying behind.
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Waits until the log holds text.
    bool said(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(20)) {
        // A steady clock, so that a change of the system time neither cuts the wait short nor
        // stretches it.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (testing::readTextFile(log_).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    void signal(int number) { kill(pid_, number); }
    // The exit status, or -1 when it still runs after the limit.
    int exitStatus(std::chrono::seconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!status_ && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // Does not block, so the limit can be kept. An end by signal is reported as the shell
            // does it: a process killed by SIGTERM, number 15, gives 143, which tells it from one
            // that caught the signal and exited with 0.
            if (waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return status_.value_or(-1);
    }

private:
    std::string log_;
    pid_t pid_ = -1;
    // Set once the process was reaped. Later calls of exitStatus() return it without waiting
    // again.
    std::optional<int> status_;
};

class LaunchTest : public ::testing::Test {
protected:
    LaunchTest() {
        environment.home(folder.path());
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            environment.set(name, folder.file(name));
        std::filesystem::create_directory(folder.file("runtime"));
        // The runtime folder has to be open to its owner alone, as the XDG rules for it demand.
        chmod(folder.file("runtime").c_str(), 0700);
        environment.set("XDG_RUNTIME_DIR", folder.file("runtime"));
        environment.set("QT_QPA_PLATFORM", "offscreen");
        std::filesystem::create_directories(workspace);
    }

    std::string bytes(const std::string& name) { return testing::readTextFile(workspace + name); }

    testing::MainThreadDriver driver;
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    // Uses folder and so has to be declared after it. The closing slash lets file names be
    // appended directly.
    std::string workspace = folder.file("XDG_DATA_HOME") + "/Tervalane/";
};

TEST_F(LaunchTest, ASecondLaunchHandsOverToTheRunningInstanceAndEnds) {
    platform::InstanceActivationServer running;
    ASSERT_TRUE(running.listen());
    int activations = 0;
    QObject::connect(&running, &platform::InstanceActivationServer::activationRequested,
                     [&] { ++activations; });
    std::optional<Launch> second;
    second.emplace(folder.file("second.log"));
    // Comes before the wait for the exit status: this wait runs the event loop, which the server
    // here needs to take the request, while exitStatus() blocks the thread.
    ASSERT_TRUE(driver.runUntil([&] { return activations == 1; }, std::chrono::seconds(20)));
    EXPECT_EQ(second->exitStatus(), 0);
    EXPECT_FALSE(std::filesystem::exists(workspace + "Workspace.sqlite"))
        << "the second launch opened no workspace";
}

TEST_F(LaunchTest, AWorkspaceHeldByAnotherProcessIsRefusedAndLeftAsItWas) {
    {
        SiteStore store(workspace);
        store.saveTransfer(testing::downloadRecord(Uuid::random(), TransferRecord::State::queued));
    }
    const std::string before = bytes("Workspace.sqlite");
    ASSERT_FALSE(before.empty());
    testing::ChildProcess holder({"flock", workspace + "Workspace.lock", "sleep", "60"},
                                 folder.file("holder.log"));
    // The holder takes the lock at some time after its start. This loop tries the lock without
    // waiting until an attempt fails, which means it is held; 100 tries with 0.05 seconds between
    // them give it about five seconds.
    ASSERT_TRUE(testing::runCommand({"sh", "-c",
                                     "for i in $(seq 100); do flock -n '" + workspace +
                                         "Workspace.lock' true || exit 0; sleep 0.05; done; "
                                         "exit 1"})
                    .exitCode == 0)
        << "the lock is held";

    Launch launch(folder.file("refused.log"));
    EXPECT_TRUE(launch.said(StoreFailure(StoreFailure::Case::workspaceInUse).description()));
    // The refused launch is still running after its message, so it is told to end. Its status is 1
    // even then, unlike the 0 of an ordinary run.
    launch.signal(SIGTERM);
    EXPECT_EQ(launch.exitStatus(), 1);
    EXPECT_EQ(bytes("Workspace.sqlite"), before);
}

TEST_F(LaunchTest, ATerminationSignalEndsTheRunAndKeepsTheQueuedTransfer) {
    const Uuid id = Uuid::random();
    const TransferQueueID key{TransferQueueID::Direction::download, id};
    {
        SiteStore store(workspace);
        store.saveTransfer(testing::downloadRecord(id, TransferRecord::State::queued));
        store.admitQueueTransfer(key, testing::ftpConnection(), std::nullopt, false, true);
    }
    Launch launch(folder.file("run.log"));
    ASSERT_TRUE(driver.runUntil(
        [&] { return std::filesystem::exists(folder.file("runtime") + "/tervalane-activate"); },
        std::chrono::seconds(20)));
    // The path waited for appears in the course of the launch. The extra second lets the start get
    // further before the signal arrives.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    launch.signal(SIGTERM);
    EXPECT_EQ(launch.exitStatus(), 0) << testing::readTextFile(folder.file("run.log"));
    // Opened after the process has ended, so the application no longer holds the workspace.
    SiteStore store(workspace);
    EXPECT_TRUE(store.queueEntry(key).has_value());
    EXPECT_TRUE(store.savedTransfer(id).has_value());
}

} // namespace
} // namespace tervalane
