/*
 * Starts a publication in a child process, kills it at a chosen point and completes it from the
 * test's own process, using only what the store and the server still hold. Publisher runs the
 * child and reads the step it reports, look() notes names and inodes after the kill, and the test
 * compares them with the final state. An unchanged inode shows that a file was renamed and not
 * sent again. The store is opened by one process at a time: the test closes its own before the
 * child starts and opens it again after the child is dead.
 */
#include "CopyOnDisk.h"
#include "LinkedDataHome.h"
#include "PublicationServer.h"
#include "platform/Bytes.h"
#include "remote-edit/RemoteEdit.h"
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "testing/PatternedBytes.h"
#include "testing/TemporaryFolder.h"
#include "transport/CancellationToken.h"
#include "transport/CurlTransport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

// POSIX leaves this declaration to the program. The child is started with it and so inherits the
// test's environment.
extern char** environ;

// A publication killed after each of its durable steps, then published again
// from the store by a new process: every road ends in the same server folder.

namespace tervalane {
namespace {

using testing::PublicationServer;
using testing::PublicationSite;
using Step = RemoteEdit::PublicationStep;

[[maybe_unused]] auto* const dataHome =
    ::testing::AddGlobalTestEnvironment(new testing::LinkedDataHome);

const std::string oldBytes = testing::patternedBytes(40000, 1);
// 96 * 1024 is 98304 bytes. awaitPartialStage measures a stage against this size to tell a partial
// one from a complete one.
const std::string newBytes = testing::patternedBytes(96 * 1024, 2);

// A short name for the bytes a file holds, so a failure reads well.
std::string contentName(const std::string& bytes) {
    if (bytes == oldBytes)
        return "old";
    if (bytes == newBytes)
        return "new";
    return std::to_string(bytes.size()) + " other bytes";
}

// Rebuilds the edit from its record alone, as a newly started program has to. Throws when the
// record is missing.
RemoteEdit storedEdit(SiteStore& store, const Uuid& id) {
    const std::optional<Bytes> payload = store.record(recordKind::edit, id.text());
    if (!payload)
        throw std::runtime_error("the record is gone");
    return nlohmann::ordered_json::parse(textView(*payload)).get<RemoteEdit>();
}

// The publishing program, until it stops where asked and is killed.
class Publisher {
public:
    // The program takes its arguments by position: workspace, edit id and stopping point, then
    // protocol, port, user and credentials. For SFTP the credentials are a key path and a pin, for
    // FTP a password.
    Publisher(const PublicationServer& server, PublicationSite site, const std::string& workspace,
              const Uuid& id, std::string_view stop) {
        const Connection& connection = server.connection();
        std::vector<std::string> arguments{PUBLISHER, workspace, id.text(), std::string(stop)};
        if (site == PublicationSite::openSsh)
            arguments.insert(arguments.end(),
                             {"sftp", std::to_string(connection.port()), connection.username(),
                              connection.ssh()->key()->path(), connection.ssh()->pin()});
        else
            arguments.insert(arguments.end(),
                             {site == PublicationSite::implicitFtps ? "ftps" : "ftpes",
                              std::to_string(connection.port()), connection.username(),
                              connection.password()});
        // Holds pointers into the strings of arguments, so that vector must stay unchanged until
        // the spawn. The list has to end with a null pointer.
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        int pipe[2];
        // O_CLOEXEC closes both pipe ends in the child. The duplicate on its standard output does
        // not carry the flag, so that is the one end the child keeps.
        EXPECT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
        EXPECT_EQ(::posix_spawn(&process_, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        // With the parent's write end closed, said() reaches end of file when the child ends
        // silently. Left open, it would block the read for good.
        output_ = pipe[0];
    }
    ~Publisher() {
        kill();
        ::close(output_);
    }

    // What it said up to its first line end; empty when it ended first.
    std::string said() const {
        // Blocks until the child writes or ends. Reading single bytes leaves whatever follows the
        // line end in the pipe.
        std::string line;
        char next = 0;
        while (::read(output_, &next, 1) == 1 && next != '\n')
            line.push_back(next);
        return line;
    }
    bool running() const { return ::waitpid(process_, nullptr, WNOHANG) == 0; }
    // SIGKILL cannot be caught, so the program gets no chance to tidy up. Waiting for its end
    // means that look() sees a state the program can no longer change.
    void kill() {
        if (process_ <= 0)
            return;
        ::kill(process_, SIGKILL);
        ::waitpid(process_, nullptr, 0);
        // Turns the later call from the destructor into a no-op.
        process_ = 0;
    }

private:
    pid_t process_ = 0;
    int output_ = -1;
};

// What the server and the store held when the program was killed.
struct AtTheKill {
    std::string stage;
    ino_t stageInode = 0;
    ino_t draftInode = 0;
    ino_t targetInode = 0;
    // Zero means that the file did not exist yet. The test uses this to decide under which name
    // the old bytes must be.
    ino_t backupInode = 0;
    // Both names come from the stored record and not from the server. The second run must keep to
    // them instead of choosing new ones.
    std::optional<std::string> draft;
    std::optional<std::string> backup;
};

class PublishingAfterAKill
    : public ::testing::TestWithParam<std::tuple<PublicationSite, std::string_view>> {
protected:
    PublicationSite site() const { return std::get<0>(GetParam()); }
    std::string_view stop() const { return std::get<1>(GetParam()); }

    // Waits until the stage on the server's disk holds some but not all bytes.
    void awaitPartialStage(Publisher& publisher) const {
        // The deadline and the check on the child end the wait when no partial stage turns up, so
        // the test fails instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline && publisher.running()) {
            for (const std::string& name : server.namesStarting(".tervalane-upload-")) {
                // An empty stage has only been created and one of 98304 bytes is complete, so 1 to
                // 98303 is the range wanted.
                const auto size = std::filesystem::file_size(server.file(name));
                if (size >= 1 && size < newBytes.size())
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // FAIL returns from this function only, so the test body still goes on to kill the
        // program.
        FAIL() << "no partly written stage was seen";
    }

    // Call this only after the kill, because it opens the workspace's store itself and expects
    // files that no longer change.
    AtTheKill look(const Uuid& id) const {
        AtTheKill seen;
        const std::vector<std::string> stages = server.namesStarting(".tervalane-upload-");
        if (!stages.empty()) {
            seen.stage = stages.front();
            seen.stageInode = server.inode(seen.stage);
        }
        const std::vector<std::string> drafts = server.namesStarting("Tervalane Edit-");
        if (!drafts.empty())
            seen.draftInode = server.inode(drafts.front());
        seen.targetInode = server.inode("report.txt");
        seen.backupInode = server.inode("report (3).txt");
        SiteStore store(workspace.path());
        const RemoteEdit stored = storedEdit(store, id);
        seen.draft = stored.draft;
        seen.backup = stored.backup;
        return seen;
    }

    PublicationServer server{site()};
    testing::TemporaryFolder workspace;
};

TEST_P(PublishingAfterAKill, EndsInTheSameFolderWithOneRevisionAndTheFirstNames) {
    // Takes the name with number 2, so the previous version has to become report (3).txt, as the
    // checks below expect.
    testing::writeTextFile(server.file("report (2).txt"), "second\n");
    testing::writeTextFile(server.file("report.txt"), oldBytes);
    // The store is local to the lambda and closed when it returns, before the publisher opens the
    // same workspace.
    const RemoteEdit begun = [&] {
        SiteStore store(workspace.path());
        const auto token = CancellationToken::make();
        for (const RemoteEntry& entry :
             CurlTransport().list(server.parent(), server.connection(), *token))
            if (entry.name() == "report.txt")
                return RemoteEdit::begin(entry, server.parent(), server.connection(), store, *token,
                                         Uuid::random(), false)
                    .edit;
        throw std::runtime_error("report.txt is not listed");
    }();
    // Gives the working copy contents that differ from the server's, so there is something to
    // publish.
    testing::writeBytes(begun.file("Working"), newBytes);

    AtTheKill killed;
    {
        Publisher publisher(server, site(), workspace.path(), begun.id(), stop());
        // A point within the upload is recognised by the size of the stage on the server's disk.
        // The other points are announced by the program on its first line of output.
        if (stop() == "midAppend")
            awaitPartialStage(publisher);
        else
            ASSERT_EQ(publisher.said(), stop());
        publisher.kill();
        killed = look(begun.id());
    }
    ASSERT_TRUE(killed.draft);
    EXPECT_EQ(killed.backup, "report (3).txt");
    // The old version must be intact whatever the stopping point: under the backup name once that
    // exists, otherwise still under its first name.
    EXPECT_EQ(
        testing::readTextFile(server.file(killed.backupInode ? "report (3).txt" : "report.txt")),
        oldBytes);

    // The relaunch: a new store on the same workspace publishes the stored record.
    SiteStore store(workspace.path());
    // Collects the steps of the second run only, which shows what it repeats and what it skips.
    std::vector<Step> seen;
    const auto token = CancellationToken::make();
    const RemoteEdit published = storedEdit(store, begun.id())
                                     .publish(std::nullopt, server.connection(), store, *token,
                                              [&](Step step) { seen.push_back(step); });

    EXPECT_EQ(contentName(testing::readTextFile(server.file("report.txt"))), "new");
    EXPECT_EQ(contentName(testing::readTextFile(server.file("report (3).txt"))), "old");
    EXPECT_EQ(testing::readTextFile(server.file("report (2).txt")), "second\n");
    EXPECT_TRUE(server.namesStarting("Tervalane Edit-").empty());
    EXPECT_EQ(published.detail, "Published. Previous version: report (3).txt");
    ASSERT_TRUE(published.publishedRevisions);
    // Two runs took part, yet the publication may count only once.
    EXPECT_EQ(published.publishedRevisions->size(), 1u);
    EXPECT_EQ(published.draft, killed.draft);
    EXPECT_EQ(published.backup, killed.backup);
    EXPECT_EQ(textView(*store.record(recordKind::edit, begun.id().text())), published.storedForm());

    // Adds up the steps that belong to sending the new bytes, so a sum of 0 means that the second
    // run passed over that whole phase.
    const auto sent = [&] {
        return std::count(seen.begin(), seen.end(), Step::stagedCheckpoint) +
               std::count(seen.begin(), seen.end(), Step::publishingCheckpoint) +
               std::count(seen.begin(), seen.end(), Step::draftPlaced);
    };
    if (stop() == "draftPlaced" || stop() == "backupPlaced") {
        // The placed draft is renamed, never sent again.
        EXPECT_EQ(sent(), 0);
        // A rename keeps the inode, while a fresh upload would have made another file.
        EXPECT_EQ(server.inode("report.txt"), killed.draftInode);
    }
    if (stop() == "backupPlaced") {
        // The old version was already under its backup name, so moving it a second time would be
        // wrong.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), Step::backupPlaced), 0);
        EXPECT_EQ(server.inode("report (3).txt"), killed.backupInode);
    }
    if (stop() == "targetPlaced") {
        // Both files were in place before the kill, so closing the record is all that remains.
        EXPECT_EQ(seen, std::vector<Step>{Step::completed});
        EXPECT_EQ(server.inode("report.txt"), killed.targetInode);
        EXPECT_EQ(server.inode("report (3).txt"), killed.backupInode);
    }
    if (stop() == "midAppend" || stop() == "publishingCheckpoint") {
        // At these two points the stage still has its hidden name, so look() must have found one.
        ASSERT_FALSE(killed.stage.empty());
        if (site() == PublicationSite::openSsh) {
            // The stage could not be identified: it stays hidden and a new one is sent.
            EXPECT_EQ(server.inode(killed.stage), killed.stageInode);
            EXPECT_NE(server.inode("report.txt"), killed.stageInode);
        } else {
            // Only the missing bytes went into the same stage, which was renamed.
            EXPECT_EQ(server.inode("report.txt"), killed.stageInode);
        }
    }
}

// GoogleTest wants unique names without spaces or punctuation, so the site's name and the stopping
// point are joined by an underscore.
std::string
rowName(const ::testing::TestParamInfo<std::tuple<PublicationSite, std::string_view>>& info) {
    return testing::nameOfSite({std::get<0>(info.param), info.index}) + "_" +
           std::string(std::get<1>(info.param));
}

// Two sites and seven stopping points make 14 runs. The texts are passed to the program and
// compared in the test body, so a renamed one must change in all these places.
INSTANTIATE_TEST_SUITE_P(
    Steps, PublishingAfterAKill,
    ::testing::Combine(::testing::Values(PublicationSite::openSsh, PublicationSite::ftpWithTls),
                       ::testing::Values("prepared", "stagedCheckpoint", "midAppend",
                                         "publishingCheckpoint", "draftPlaced", "backupPlaced",
                                         "targetPlaced")),
    rowName);

} // namespace
} // namespace tervalane
