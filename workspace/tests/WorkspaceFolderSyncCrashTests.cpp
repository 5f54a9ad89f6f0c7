#include "platform/ApplicationSupportFolder.h"
#include "store/RecordKinds.h"
#include "testing/ApplicationSupportInTemporaryFolder.h"
#include "testing/ChildProcess.h"
#include "testing/ManualTimerSource.h"
#include "testing/OpenSshServer.h"
#include "workspace/tests/FolderSyncTesting.h"
#include "workspace/tests/LocalWorkspaceTesting.h"
#include "workspace/tests/QueueWorkspaceTesting.h"
#include "workspace/tests/RemoteWorkspaceTesting.h"
#include "workspace/tests/SettledSyncTesting.h"

#include <csignal>
#include <map>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

// A process applying a folder sync is killed at a known step; the next run
// of the application keeps everything it wrote, and comparing and applying
// again completes the sync.

namespace tervalane {
namespace {

using namespace std::chrono_literals;
using Row = DownloadJob::State;
using Action = FolderSyncAction;

[[maybe_unused]] auto* const applicationSupport =
    ::testing::AddGlobalTestEnvironment(new testing::ResolvedApplicationSupport);

// Where the child is held, as it names the step, and at which occurrence.
struct Hold {
    const char* step;
    int occurrence;
};
void PrintTo(const Hold& hold, std::ostream* out) {
    *out << hold.step << " #" << hold.occurrence;
}

// 20 chosen files on OpenSSH: server-only folders under down/ and
// local-only ones under up/, version pairs under pairs/ taken each way (in*
// from the server, out* to it), and equal files under same/ nobody chose.
// In the order of the review: downloads first, then the pairs, then uploads,
// so the third batch is the first file of up/, after its folders were made.
class FolderSyncCrash : public testing::QueueWorkspaceTest,
                        public ::testing::WithParamInterface<Hold> {
protected:
    static constexpr int folders = 2;
    static constexpr int perFolder = 4;
    static constexpr int pairs = 2;

    FolderSyncCrash() {
        serverRoot = server.rootFile("sync");
        for (int folder = 0; folder < folders; ++folder)
            for (int file = 0; file < perFolder; ++file) {
                const std::string name =
                    "/" + std::to_string(folder) + "/f" + std::to_string(file) + ".txt";
                testing::writeDatedFile(serverRoot + "/down" + name, "server only" + name);
                testing::writeDatedFile(local + "/up" + name, "local only" + name);
                testing::writeDatedFile(local + "/same" + name, "equal" + name);
                testing::writeDatedFile(serverRoot + "/same" + name, "equal" + name);
            }
        for (int pair = 0; pair < pairs; ++pair)
            for (const std::string way : {"in", "out"}) {
                const std::string name = "/pairs/" + way + std::to_string(pair) + ".txt";
                testing::writeDatedFile(local + name, "this computer's version" + name);
                testing::writeDatedFile(serverRoot + name, "the server's longer version" + name);
            }
    }
    void TearDown() override {
        if (!root)
            return;
        // The panes' listings after the last transfers end first.
        (void)driver.runUntil(
            [&] { return root->quiescent() && !root->localBusy() && !root->remoteBusy(); }, 60s);
        testing::settleStoreCalls(driver, *root);
        // Before the timers: a tick still waiting holds what it captured, a
        // run's token and its session among them.
        root.reset();
    }

    Connection connection() const {
        return Connection(
            TransferProtocol::sftp, server.host, server.port(), server.account().user, "", false,
            SSHCredentials(server.hostKey().fingerprint, std::make_shared<SSHKeyFile>(key)), false,
            FTPFilenameEncoding::automatic);
    }

    // Runs the child until it names the held step, then kills it.
    void killedWhenHeld(const Hold& hold) {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        std::optional<testing::ChildProcess> child(
            std::in_place,
            std::vector<std::string>{
                FOLDER_SYNC_RUNNER, folder.file("workspace"), local, server.remotePath("sync"),
                server.host, std::to_string(server.port()), server.account().user,
                server.hostKey().fingerprint, key, hold.step, std::to_string(hold.occurrence)},
            folder.file("runner.log"), ends[1]);
        ::close(ends[1]);
        std::string said;
        pollfd answer{ends[0], POLLIN, 0};
        char byte;
        while (!said.ends_with("\n") && ::poll(&answer, 1, 120'000) == 1 &&
               ::read(ends[0], &byte, 1) == 1)
            said += byte;
        ::kill(child->pid(), SIGKILL);
        EXPECT_TRUE(driver.runUntil([&] { return !child->running(); }));
        child.reset();
        ::close(ends[0]);
        ASSERT_EQ(said, std::string(hold.step) + "\n")
            << testing::readTextFile(folder.file("runner.log"));
    }

    void show() {
        EXPECT_EQ(testing::LocalChoice(*root, local).outcome(driver), "success");
        ASSERT_EQ(testing::connectTo(driver, *root, connection(),
                                     RemotePath::absolute(server.remotePath("sync"))),
                  nullptr);
        testing::settle(driver, *root);
    }

    // Ticks that outlive the workspace end with the test, not with the
    // process, after the network library's teardown.
    testing::ManualTimerSource timers;
    testing::OpenSshServer server;
    const std::string key = testing::testClientKey().privatePath;
    std::string serverRoot;
    const std::string local = folder.file("local");
};

// What is new in after beyond before: folders only, each one the sync chose.
void expectOnlyChosenFolders(const testing::Tree& before, const testing::Tree& after,
                             const std::unordered_map<RemotePath, Action>& chosen) {
    for (const auto& [path, text] : before)
        EXPECT_EQ(after.contains(path) ? after.at(path) : "<missing>", text) << path;
    for (const auto& [path, text] : after)
        if (!before.contains(path)) {
            EXPECT_EQ(text, "<folder>") << path;
            EXPECT_TRUE(chosen.contains(RemotePath::absolute("/" + path))) << path;
        }
}

TEST_P(FolderSyncCrash, TheNextRunKeepsWhatWasWrittenAndASecondSyncCompletesIt) {
    const Hold hold = GetParam();
    const testing::Tree localBefore = testing::treeContents(local);
    const testing::Tree serverBefore = testing::treeContents(serverRoot);
    // The child's choice, made here from the same trees.
    const SyncReview review =
        SyncReview::capture(local, RemotePath::absolute(server.remotePath("sync")), connection(),
                            false, true, *CancellationToken::make());
    const std::unordered_map<RemotePath, Action> chosen =
        testing::proposalWithPairs(review).actions;
    ASSERT_EQ(std::ranges::count_if(review.entries,
                                    [&](const SyncReview::Entry& entry) {
                                        const auto& item =
                                            entry.node.local ? entry.node.local : entry.node.remote;
                                        return chosen.contains(entry.node.path) &&
                                               item->kind != EntryKind::directory;
                                    }),
              2 * folders * perFolder + 2 * pairs);

    killedWhenHeld(hold);
    // The queue was paused: nothing replaced, only chosen folders created.
    const testing::Tree localHeld = testing::treeContents(local);
    const testing::Tree serverHeld = testing::treeContents(serverRoot);
    expectOnlyChosenFolders(localBefore, localHeld, chosen);
    expectOnlyChosenFolders(serverBefore, serverHeld, chosen);

    open(timers);
    restore();
    // Every record the run wrote is a row of the queue, waiting.
    std::set<Uuid> restored;
    for (const TransferRecord& record : store().savedTransfers()) {
        const DownloadJob* row = job(record.id);
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->state == Row::paused || row->state == Row::queued);
        EXPECT_TRUE(root->transferQueue().entries().contains(testing::downloadKey(record.id)));
        restored.insert(record.id);
    }
    for (const StoredRecord& stored : store().records(recordKind::upload)) {
        const std::optional<Uuid> id = Uuid::parse(stored.id);
        ASSERT_TRUE(id && upload(*id));
        EXPECT_TRUE(upload(*id)->state == "Paused" || upload(*id)->state == "Queued");
        EXPECT_TRUE(root->transferQueue().entries().contains(testing::uploadKey(*id)));
        restored.insert(*id);
    }
    // Held where the parameter says: the third admission is the third
    // download; the third batch was written after every download and the
    // two batches of the pairs were admitted.
    const std::map<std::string, std::pair<std::size_t, std::size_t>> written{
        {"recapturing", {0, 0}},
        {"admitted", {3, 0}},
        {"batchWritten", {folders * perFolder + pairs, 3}}};
    EXPECT_EQ(std::pair(root->jobs().size(), root->uploads().size()), written.at(hold.step));
    EXPECT_EQ(testing::treeContents(local), localHeld);
    EXPECT_EQ(testing::treeContents(serverRoot), serverHeld);

    show();
    const SyncReview again = testing::reviewOf(*root);
    root->applySync(again, testing::proposalWithPairs(again).actions);
    ASSERT_TRUE(driver.runUntil([&] { return !root->preparingTransfers(); }, 120s));
    EXPECT_EQ(root->error().value_or("none"), "none");
    root->resumeQueue(connection(), root->queueBinding(connection()), false);
    // Restored uploads have no session to run on; they wait.
    const auto drained = [&] {
        return root->quiescent() && root->queueResumeRequests() == 0 &&
               std::ranges::none_of(root->jobs(),
                                    [](const DownloadJob& job) {
                                        return job.state == Row::queued ||
                                               job.state == Row::running;
                                    }) &&
               std::ranges::all_of(root->uploads(), [&](const UploadBatch& batch) {
                   return restored.contains(batch.id) || batch.state == "Completed" ||
                          batch.state == "Needs Review";
               });
    };
    ASSERT_TRUE(driver.runUntil(drained, 300s));

    const testing::Replaced replaced =
        testing::expectSettled(chosen, localBefore, serverBefore, testing::treeContents(local),
                               testing::treeContents(serverRoot));
    EXPECT_EQ(replaced.local.size(), std::size_t(pairs));
    EXPECT_EQ(replaced.server.size(), std::size_t(pairs));
    // A file queued twice, once before the kill and once after, completed
    // once; its other row at worst needs review.
    std::map<std::string, std::vector<Row>> rows;
    for (const DownloadJob& job : root->jobs()) {
        std::string path;
        for (const std::string& component : job.record.parent)
            path += component + "/";
        rows[path + job.record.file.name()].push_back(job.state);
    }
    for (const auto& [path, states] : rows) {
        EXPECT_EQ(std::ranges::count(states, Row::completed), 1) << path;
        EXPECT_EQ(std::ranges::count(states, Row::failed), long(states.size()) - 1) << path;
    }
    for (const UploadBatch& batch : root->uploads())
        EXPECT_TRUE(restored.contains(batch.id) || batch.state == "Completed") << batch.state;
}

INSTANTIATE_TEST_SUITE_P(Steps, FolderSyncCrash,
                         ::testing::Values(Hold{"recapturing", 1}, Hold{"admitted", 3},
                                           Hold{"batchWritten", 3}),
                         [](const ::testing::TestParamInfo<Hold>& info) {
                             return std::string(info.param.step);
                         });

} // namespace
} // namespace tervalane
