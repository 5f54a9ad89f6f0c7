/*
 * Follows three downloads from a live OpenSSH server through the popover's presenter, without any
 * widget, and compares list entries, drawn row texts and toolbar button values with what the
 * dispatcher is doing. The test admits the files while the dispatcher is held, shows the
 * presenter, then releases the queue and waits for states to appear. List entries catch up with
 * the jobs in their own time, so the waits look them up again on each try.
 */
#include "testing/LocalFile.h"
#include "testing/ServerConnection.h"
#include "transfer/core/DownloadCapture.h"
#include "transport/CurlTransport.h"
#include "ui/transfers/TransferButtonValues.h"
#include "ui/transfers/TransferPopoverPresenter.h"
#include "ui/transfers/TransferRowPresentation.h"
#include "ui/transfers/tests/TransferLocale.h"
#include "workspace/tests/QueueWorkspaceTesting.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tervalane {
namespace {

using Job = DownloadJob::State;

// Downloads planned from OpenSSH and admitted as a download preparation
// admits them, run by the workspace's dispatcher one at a time at a
// limited rate, while the popover shows them on the system's timers.
class TransferPopoverServer : public testing::QueueWorkspaceTest {
protected:
    TransferPopoverServer() {
        open();
        restore();
        std::filesystem::create_directory(folder.file("downloads"));
    }

    // Takes the entry from a real listing, so the record is captured from what the server reports
    // about the file. The call returns after the admission has finished, which makes the order of
    // calls the order of the queue.
    Uuid planned(const std::string& name, std::size_t size) {
        testing::writeTextFile(sshd.server().rootFile(name), std::string(size, 'x'));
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
    // Null when the id has no row. The pointer is borrowed from the presenter's list, so look it
    // up again after the driver has run.
    const TransferListEntry* shown(const Uuid& id) const {
        const int row = presenter->list().rowOf(id);
        return row < 0 ? nullptr : presenter->list().entries()[row].get();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> listed;
        for (const TransferListEntryPointer& entry : presenter->list().entries())
            listed.push_back(entry->name.toStdString());
        return listed;
    }

    testing::EnglishLocale english;
    testing::ServerConnection sshd{testing::Server::openSsh};
    // Shared by the three admissions, like files that were prepared together.
    std::shared_ptr<TransferPreparation> preparation =
        std::make_shared<TransferPreparation>(CancellationToken::make(), std::nullopt);
    // Made by the test once its rows exist. It refers to *root, which belongs to the base class
    // and is therefore destroyed later.
    std::unique_ptr<TransferPopoverPresenter> presenter;
};

// At 64 KiB/s the first file takes about six seconds, long enough to see it in progress, and the
// other two about a third of a second each.
TEST_F(TransferPopoverServer, TheRunningDownloadShowsItsProgressAndTheQueueFollows) {
    root->setParallelDownloads(1);
    root->setBandwidthKiB(64);
    // Held until all three are admitted, so they start in queue order.
    root->setChangingFiles(true);
    const Uuid first = planned("first.bin", 400'000);
    const Uuid second = planned("second.bin", 20'000);
    const Uuid third = planned("third.bin", 20'000);
    presenter = std::make_unique<TransferPopoverPresenter>(*root);
    // The names are compared right after this with no wait, so showing the presenter has to fill
    // the list at once.
    presenter->setShown(true);
    EXPECT_EQ(names(), (std::vector<std::string>{"first.bin", "second.bin", "third.bin"}));
    root->setChangingFiles(false);
    root->pump();

    // Running at a measured rate: percent, "… of …", rate and time left.
    ASSERT_TRUE(driver.runUntil(
        [&] {
            // The "/s · " joins the rate to the time left, so the wait ends when both are known
            // and not at the first byte.
            const TransferListEntry* row = shown(first);
            return row && row->state == "Downloading" && row->bytes && row->bytes->received > 0 &&
                   row->activity.contains(QStringLiteral("/s · "));
        },
        std::chrono::seconds(30)));
    const TransferListEntry& running = *shown(first);
    const TransferRowPresentation drawn = presentRow(*root, running);
    EXPECT_TRUE(drawn.percent.endsWith(QStringLiteral("%"))) << drawn.percent.toStdString();
    // Sizes count in thousands: 400,000 bytes are 400 KB, where units of 1024 would give about
    // 391.
    EXPECT_TRUE(drawn.progressText.endsWith(" of 400 KB")) << drawn.progressText.toStdString();
    EXPECT_EQ(running.bytes->total, 400'000);
    EXPECT_FALSE(running.activity.endsWith(QStringLiteral("—"))) << running.activity.toStdString();
    const TransferButtonValues button = transferButtonValues(*root);
    EXPECT_EQ(button.icon, TransferButtonValues::Icon::progress);
    // A fraction exists because the total size is known; it is asserted before being read.
    ASSERT_TRUE(button.fraction) << "determinate";
    EXPECT_GT(*button.fraction, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"first.bin", "second.bin", "third.bin"}))
        << "waiting rows in queue order";
    EXPECT_EQ(shown(second)->state, "Queued");

    // The next one runs once the first has completed.
    ASSERT_TRUE(driver.runUntil(
        [&] {
            // Asks that the second has left "Queued" instead of expecting "Downloading", because a
            // file this short may already be done when the list is looked at.
            const TransferListEntry* done = shown(first);
            const TransferListEntry* next = shown(second);
            return done && next && done->state == "Completed" && next->state != "Queued";
        },
        std::chrono::seconds(60)));
    ASSERT_TRUE(driver.runUntil(
        [&] {
            // The jobs and the list are checked together, since a completed job does not mean that
            // its row has been refreshed yet.
            return std::ranges::all_of(
                       root->jobs(),
                       [](const DownloadJob& job) { return job.state == Job::completed; }) &&
                   shown(third) && shown(third)->state == "Completed";
        },
        std::chrono::seconds(60)));
    // Completed rows still in the list do not keep the button from going back to idle.
    EXPECT_EQ(transferButtonValues(*root).icon, TransferButtonValues::Icon::idle);
}

} // namespace
} // namespace tervalane
