#include "testing/ServerConnection.h"
#include "transfer/core/DownloadCapture.h"
#include "transport/CurlTransport.h"
#include "workspace/tests/LocalWorkspaceTesting.h"
#include "workspace/tests/MonitoringTesting.h"
#include "workspace/tests/QueueWorkspaceTesting.h"

#include <algorithm>
#include <filesystem>

namespace tervalane {
namespace {

using Row = DownloadJob::State;

// Downloads from OpenSSH, slowed to 16 KiB/s so sleep finds them running.
class InterruptedDownloads : public testing::QueueWorkspaceTest {
protected:
    InterruptedDownloads() {
        open();
        restore();
        std::filesystem::create_directory(folder.file("downloads"));
        root->setBandwidthKiB(16);
        root->setParallelDownloads(2);
        sources.watch(*root);
    }

    Uuid planned(const std::string& name) {
        testing::writeTextFile(sshd.server().rootFile(name), std::string(400'000, 'x'));
        const auto entries =
            CurlTransport().list(sshd.parent(), sshd.connection(), *CancellationToken::make());
        const auto entry = std::ranges::find_if(
            entries, [&](const RemoteEntry& listed) { return listed.name() == name; });
        TransferRecord record =
            downloadRecord::capture(*entry, sshd.parent(), sshd.connection(),
                                    folder.file("downloads"), *CancellationToken::make());
        store().saveTransfer(record);
        driver.finish(root->didAdmit(record, sshd.connection(), preparation));
        return record.id;
    }
    bool all(const std::vector<Uuid>& ids, const std::vector<Row>& states) const {
        return std::ranges::all_of(ids, [&](const Uuid& id) {
            return job(id) && std::ranges::find(states, job(id)->state) != states.end();
        });
    }

    testing::InjectedSources sources{folder.path()};
    testing::ServerConnection sshd{testing::Server::openSsh};
    std::shared_ptr<TransferPreparation> preparation =
        std::make_shared<TransferPreparation>(CancellationToken::make(), std::nullopt);
};

TEST_F(InterruptedDownloads, SleepPausesRunningDownloadsAndWakeQueuesThemOnlyWhenReconnecting) {
    std::vector<Uuid> every;
    // Off first: its downloads stay paused and take no slot afterwards.
    for (const bool reconnect : {false, true}) {
        root->setReconnectAutomatically(reconnect);
        const std::string tag = reconnect ? "on-" : "off-";
        const std::vector<Uuid> ids = {planned(tag + "1.bin"), planned(tag + "2.bin")};
        every.insert(every.end(), ids.begin(), ids.end());
        root->pump();
        ASSERT_TRUE(driver.runUntil([&] { return root->workers().size() == 2; })) << tag;

        sources.willSleep();
        driver.drain();
        EXPECT_EQ(root->interrupted().size(), reconnect ? 2u : 0u) << tag;
        ASSERT_TRUE(
            driver.runUntil([&] { return root->workers().empty() && all(ids, {Row::paused}); },
                            std::chrono::seconds(30)))
            << tag;

        sources.didWake();
        driver.drain();
        EXPECT_TRUE(root->interrupted().empty()) << tag;
        if (reconnect) {
            // Queued again, each on its own connection; the dispatcher may have
            // started them by now.
            EXPECT_TRUE(all(ids, {Row::queued, Row::running})) << tag;
            for (const Uuid& id : ids)
                EXPECT_TRUE(job(id)->connection &&
                            job(id)->record.endpoint.matches(*job(id)->connection))
                    << tag;
        } else {
            EXPECT_TRUE(all(ids, {Row::paused})) << tag;
        }
    }
    // Whatever started again winds down before the workspace goes.
    sources.willSleep();
    ASSERT_TRUE(
        driver.runUntil([&] { return root->workers().empty() && all(every, {Row::paused}); },
                        std::chrono::seconds(30)));
    // Each run still saves its end and reads its entry back, on the store's
    // and the coordinator's threads in turn; a read of our own comes last.
    for (int step = 0; step < 3; ++step) {
        testing::settleStoreCalls(driver, *root);
        driver.finish(root->transferQueue().refresh(testing::downloadKey(every.front())));
        driver.drain();
    }
}

} // namespace
} // namespace tervalane
