/*
 * Checks which network library the bridge accepts by running a probe program and comparing what it
 * prints. The output starts with a line describing the library, followed by name=1 or name=0 for
 * each protocol passed as an argument. A process of its own gives every case a fresh loader state.
 */
#include "testing/ChildProcess.h"
#include "testing/TemporaryFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using tervalane::testing::CommandResult;
using tervalane::testing::runCommand;
using tervalane::testing::TemporaryFolder;

namespace {

// The bridge looks for the library only beside its own executable, so each
// case runs a copy of the probe in a tree of its own.
CommandResult probeWith(const std::optional<std::string>& library,
                        const std::vector<std::string>& protocols, const char* probe = TVL_PROBE) {
    TemporaryFolder tree;
    fs::create_directories(tree.file("bin"));
    // The program is copied and not linked, because a link could be resolved back to the folder of
    // the original. The library may be a link, since it is looked up by its place in the tree.
    fs::copy_file(probe, tree.file("bin/tvl_probe"));
    if (library) {
        fs::create_directories(tree.file("lib/tervalane"));
        fs::create_symlink(*library, tree.file("lib/tervalane/libTervalaneNetwork.so"));
    }
    std::vector<std::string> argv = {tree.file("bin/tvl_probe")};
    argv.insert(argv.end(), protocols.begin(), protocols.end());
    return runCommand(argv);
}

// This text fits only a probe asked for sftp and then ftp, in that order.
const char* const unavailable = "Network library unavailable\nsftp=0\nftp=0\n";

} // namespace

TEST(Loader, MissingLibraryIsUnavailable) {
    CommandResult result = probeWith(std::nullopt, {"sftp", "ftp"});
    // A missing library is an ordinary outcome: the probe still exits normally.
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, unavailable);
}

TEST(Loader, RefusesLibrariesThatAreNotTheExpectedBuild) {
    struct Case {
        const char* why;
        const char* library;
    };
    const Case cases[] = {
        {"another libcurl version", FAKE_WRONG_VERSION_NUM},
        {"another OpenSSL series", FAKE_WRONG_SSL},
        {"another libssh2 version", FAKE_WRONG_SSH},
        {"a missing entry point", FAKE_MISSING_ENTRY},
        {"a failing global initialisation", FAKE_FAILING_INIT},
    };
    // Each refusal must look exactly like a missing library, with no protocol left half available.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(probeWith(c.library, {"sftp", "ftp"}).output, unavailable);
    }
}

TEST(Loader, AcceptsTheExpectedBuildWithANewerSslPatchRelease) {
    // Protocol names are matched by case, so SFTP is unknown although sftp is supported.
    CommandResult result = probeWith(FAKE_MATCHING, {"sftp", "SFTP", "ftps", "http"});
    EXPECT_EQ(result.output, "fake network library 1.0\nsftp=1\nSFTP=0\nftps=1\nhttp=0\n");
}

TEST(Loader, LoadsTheBuiltNetworkLibrary) {
    CommandResult result = probeWith(TVL_NETWORK_LIBRARY, {"sftp", "ftps", "ftp", "SFTP"});
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The OpenSSL patch number is left open.
    EXPECT_EQ(result.output.rfind("libcurl/8.14.1 OpenSSL/3.0.", 0), 0u) << result.output;
    EXPECT_NE(result.output.find(" libssh2/1.11.1"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("\nsftp=1\nftps=1\nftp=1\nSFTP=0\n"), std::string::npos)
        << result.output;
}

TEST(Loader, ReachesItsOwnLibraryBesideASystemLibcurl) {
    // The dict protocol tells the two libraries apart: the system's offers it and the bridge's
    // does not. If the bridge's calls ended up in the system library, its line would read dict=1.
    CommandResult result = probeWith(TVL_NETWORK_LIBRARY, {}, TVL_PROBE_BESIDE_SYSTEM_CURL);
    EXPECT_EQ(result.output, "system dict=1\nbridge dict=0 sftp=1\n");
}
