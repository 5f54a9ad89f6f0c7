/*
 * Runs the built executable as a child process and checks exit code and output of its transport
 * check: with the library in place, with the executable copied away from it, and with an argument
 * that merely begins like the option.
 */
#include "testing/ChildProcess.h"
#include "testing/TemporaryFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace fs = std::filesystem;
using tervalane::testing::CommandResult;
using tervalane::testing::runCommand;
using tervalane::testing::TemporaryFolder;

TEST(VerifyTransport, PassesWithTheBuiltNetworkLibrary) {
    // The build tree has the install layout: bin/ beside lib/tervalane/.
    CommandResult result = runCommand({TERVALANE_EXECUTABLE, "-v", "--verify-transport"});
    EXPECT_EQ(result.exitCode, 0);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(result.output.rfind("libcurl/8.14.1 ", 0), 0u) << result.output;
    // The first newline must also be the last character, which rules out a second line and a
    // missing line end.
    EXPECT_EQ(result.output.find('\n'), result.output.size() - 1) << "one line only";
}

TEST(VerifyTransport, FailsWithoutTheNetworkLibrary) {
    TemporaryFolder tree;
    fs::create_directories(tree.file("bin"));
    // Only the executable is copied, so the new tree has no lib/tervalane/ beside its bin/.
    fs::copy_file(TERVALANE_EXECUTABLE, tree.file("bin/tervalane"));
    CommandResult result = runCommand({tree.file("bin/tervalane"), "--verify-transport"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "Network library unavailable\n");
}

TEST(VerifyTransport, OnlyTheWholeArgumentCounts) {
    // Anything else opens the window, here offscreen in a scratch home, and
    // it stays open until the limit ends it.
    TemporaryFolder home;
    CommandResult result =
        runCommand({"env", "QT_QPA_PLATFORM=offscreen", "HOME=" + home.path(),
                    "XDG_DATA_HOME=" + home.file("data"), "XDG_CONFIG_HOME=" + home.file("config"),
                    "XDG_CACHE_HOME=" + home.file("cache"), "XDG_RUNTIME_DIR=" + home.path(),
                    TERVALANE_EXECUTABLE, "--verify-transport=1"},
                   std::chrono::seconds(3));
    EXPECT_EQ(result.output, "");
    // 128 plus the signal number, here 9 for SIGKILL: the time limit ended the process, which had
    // not exited by itself.
    EXPECT_EQ(result.exitCode, 128 + 9) << result.errors;
}
