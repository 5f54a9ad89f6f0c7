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
    EXPECT_EQ(result.output.rfind("libcurl/8.14.1 ", 0), 0u) << result.output;
    EXPECT_EQ(result.output.find('\n'), result.output.size() - 1) << "one line only";
}

TEST(VerifyTransport, FailsWithoutTheNetworkLibrary) {
    TemporaryFolder tree;
    fs::create_directories(tree.file("bin"));
    fs::copy_file(TERVALANE_EXECUTABLE, tree.file("bin/tervalane"));
    CommandResult result = runCommand({tree.file("bin/tervalane"), "--verify-transport"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "Network library unavailable\n");
}

TEST(VerifyTransport, OnlyTheWholeArgumentCounts) {
    // Anything else opens the window, which the limit ends.
    CommandResult result =
        runCommand({TERVALANE_EXECUTABLE, "--verify-transport=1"}, std::chrono::seconds(5));
    EXPECT_EQ(result.output, "");
}
