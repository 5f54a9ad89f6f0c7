/*
 * Runs the log against real test servers and checks that its text gives away neither the account
 * nor the folder. The folder is made before the workspace connects to it and then deleted behind
 * the workspace's back, so that a refresh logs a failure. The copied text and the exported file
 * are then compared and searched.
 */
#include "testing/ServerConnection.h"
#include "ui/log/ConnectionLogPresenter.h"
#include "workspace/tests/RemoteWorkspaceTesting.h"
#include "workspace/tests/WorkspaceTesting.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tervalane {
namespace {

using Action = ConnectionEvent::Action;

// A real sign-in, a shown folder that vanishes and the listing that fails:
// what the log copies and exports names the server only by number.
class NothingSecretLeavesTheLog : public testing::WorkspaceTest,
                                  public ::testing::WithParamInterface<testing::Server> {
protected:
    // The member server is ready before this body runs, so the folder can be placed in its root in
    // time for the sign-in to open it.
    NothingSecretLeavesTheLog() {
        std::filesystem::create_directories(server.server().rootFile("private-folder"));
    }

    testing::ServerConnection server{GetParam()};
};

TEST_P(NothingSecretLeavesTheLog, WhenCopiedOrExported) {
    WorkspaceModel& workspace = start();
    const Connection& connection = server.connection();
    const RemotePath folder = server.parent().appending("private-folder");
    ASSERT_EQ(testing::connectTo(driver, workspace, connection, folder), nullptr);
    std::filesystem::remove_all(server.server().rootFile("private-folder"));
    workspace.refresh(WorkspaceModel::Pane::remote);
    testing::settle(driver, workspace);
    testing::settleRecents(driver, workspace);
    // The sign-in and the failed listing. This list runs from oldest to newest, the reverse of the
    // presenter's rows().
    ASSERT_EQ(workspace.events().size(), 2u);
    ASSERT_EQ(workspace.events().back().action, Action::listingFailed);

    ConnectionLogPresenter log(workspace);
    const std::string copied = log.copiedText().toStdString();
    const std::string exported = this->folder.file("log.txt");
    log.exportEvents(exported, log.rows());
    // The export finishes while the driver runs; reading the file earlier could find it missing or
    // incomplete.
    ASSERT_TRUE(driver.runUntil([&] { return !log.exporting(); }));
    ASSERT_FALSE(log.exportError());
    std::ifstream file(exported);
    std::stringstream written;
    written << file.rdbuf();
    // As both texts are equal, the search below needs to cover only the copied one.
    EXPECT_EQ(written.str(), copied);

    // Shows that the text really holds the events; an empty text would pass the search for
    // secrets.
    EXPECT_NE(copied.find("   Site 1   "), std::string::npos);
    EXPECT_NE(copied.find("   Listing failed"), std::string::npos);
    std::vector<std::string> secrets{connection.host(), connection.username(), "private-folder",
                                     std::to_string(connection.port())};
    // An empty string is found at position 0 of any text, so an empty password would fail the
    // check below.
    if (!connection.password().empty())
        secrets.push_back(connection.password());
    for (const std::string& secret : secrets)
        EXPECT_EQ(copied.find(secret), std::string::npos) << secret;
}

INSTANTIATE_TEST_SUITE_P(Servers, NothingSecretLeavesTheLog,
                         ::testing::Values(testing::Server::openSsh, testing::Server::proftpdSftp,
                                           testing::Server::proftpdFtpWithTls),
                         testing::nameOf);

} // namespace
} // namespace tervalane
