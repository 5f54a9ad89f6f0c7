/*
 * Lets a child process run an upload batch and die after a chosen save, then finishes the batch
 * here from what the workspace store kept. The chosen save moves up by one each round until the
 * child gets through the whole batch and exits with 0. Each round begins with an emptied server
 * and a new workspace, so nothing carries over from the round before.
 */
#include "platform/Bytes.h"
#include "platform/FileSystem.h"
#include "remote-edit/tests/LinkedDataHome.h"
#include "remote-edit/tests/PublicationServer.h"
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "testing/ChildProcess.h"
#include "testing/PatternedBytes.h"
#include "testing/TemporaryFolder.h"
#include "transfer/core/UploadBatch.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>

// A batch of three files killed right after each of its saves in turn, then
// resumed: every file arrives once, byte for byte.

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using testing::PublicationServer;
using testing::PublicationSite;

// Registered while statics are initialised, before the tests run. GoogleTest owns and deletes the
// environment; the variable exists only for its initialiser.
[[maybe_unused]] auto* const dataHome =
    ::testing::AddGlobalTestEnvironment(new testing::LinkedDataHome);

// The visible files below a folder (hidden stages left out) with their bytes.
std::map<std::string, std::string> visibleFiles(const std::string& folder) {
    std::map<std::string, std::string> files;
    // Only the file's own name is tested for the dot, so a visible file inside a hidden folder
    // would still be listed.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && !entry.path().filename().string().starts_with("."))
            files[fs::relative(entry.path(), folder)] = testing::readTextFile(entry.path());
    return files;
}

class UploadCrash : public ::testing::TestWithParam<PublicationSite> {};

TEST_P(UploadCrash, EveryFileArrivesOnceAfterAKillAtAnySave) {
    PublicationServer server(GetParam());
    testing::TemporaryFolder local;
    const std::string root = platform::realPath(local.path()) + "/root";
    fs::create_directories(root + "/docs");
    std::map<std::string, std::string> expected;
    // Sizes 20000, 20001 and 20002 with different patterns, so a file that is cut short or stored
    // under another's name does not match.
    for (int index = 0; index < 3; ++index) {
        const std::string name = "docs/" + std::to_string(index) + ".bin";
        expected[name] = testing::patternedBytes(20000 + index, index + 1);
        testing::writeTextFile(root + "/" + name, expected[name]);
    }
    const Connection& connection = server.connection();
    // Has no end condition of its own: it leaves when the child exits with 0 or when an assertion
    // fails.
    for (int stopAt = 1;; ++stopAt) {
        SCOPED_TRACE("killed after save " + std::to_string(stopAt));
        for (const std::string& name : server.names())
            fs::remove_all(server.file(name));
        testing::TemporaryFolder workspace;
        // The store lives only inside the lambda, so it is closed before the child opens the same
        // workspace.
        const Uuid id = [&] {
            SiteStore store(workspace.path());
            return UploadBatch::prepare({root + "/docs"}, root, server.parent(), std::nullopt,
                                        false, connection, store, *CancellationToken::make())
                .id;
        }();
        // The runner reads these by position: workspace, batch ID, save to stop after, then
        // protocol, port and user, followed by key path and pin for SFTP or the password for FTP.
        std::vector<std::string> arguments{UPLOAD_RUNNER, workspace.path(), id.text(),
                                           std::to_string(stopAt)};
        if (GetParam() == PublicationSite::openSsh)
            arguments.insert(arguments.end(),
                             {"sftp", std::to_string(connection.port()), connection.username(),
                              connection.ssh()->key()->path(), connection.ssh()->pin()});
        else
            arguments.insert(arguments.end(), {"ftpes", std::to_string(connection.port()),
                                               connection.username(), connection.password()});
        const testing::CommandResult child = testing::runCommand(arguments);
        if (child.exitCode == 0)
            break; // no save left to be killed after
        // A child ended by a signal is reported as 128 plus its number, 137 for SIGKILL. Any other
        // code means that the runner itself failed.
        ASSERT_EQ(child.exitCode, 128 + SIGKILL) << child.errors;

        SiteStore store(workspace.path());
        // What the child had in memory died with it, so the batch is read back from the store.
        const UploadBatch batch =
            nlohmann::ordered_json::parse(textView(*store.record(recordKind::upload, id.text())))
                .get<UploadBatch>();
        batch.resume(connection, store, *CancellationToken::make(), [](const UploadBatch&) {});
        // Comparing whole maps catches a missing file, a second copy and wrong bytes alike.
        EXPECT_EQ(visibleFiles(server.server().root()), expected);
        ASSERT_LT(stopAt, 100) << "the batch never ends";
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, UploadCrash,
                         ::testing::Values(PublicationSite::openSsh, PublicationSite::ftpWithTls),
                         testing::nameOfSite);

} // namespace
} // namespace tervalane
