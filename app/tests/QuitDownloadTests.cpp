/*
 * Quits in the middle of a real download from an OpenSSH server, then reopens the workspace and
 * lets the same transfer finish. A bandwidth cap keeps the download running long enough to be
 * interrupted. The controller runs on the system timer here, so its waits take real time.
 */
#include "app/QuitController.h"
#include "app/tests/AppTesting.h"
#include "testing/PatternedBytes.h"
#include "testing/ServerConnection.h"
#include "workspace/tests/PlannedDownloads.h"
#include "workspace/tests/RemoteWorkspaceTesting.h"

#include <QMessageBox>
#include <QPushButton>
#include <filesystem>

// Qt's GUI module and fontconfig keep font caches for the whole process, and
// the application is never torn down; the leak checker would report them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane::app {
namespace {

using Row = DownloadJob::State;

// The alert needs a widget application before the fixture's event loop.
class WidgetApplication : public ::testing::Environment {
public:
    void SetUp() override { testing::widgetApplication(); }
};
::testing::Environment* const widgets = ::testing::AddGlobalTestEnvironment(new WidgetApplication);

// At 64 KiB/s, 65,536 bytes a second, the 900,000-byte file needs about 14 s, so a quit at 100,000
// bytes falls well inside it. The server is a member and is therefore running before the
// constructor body connects to it.
class QuitMidDownload : public testing::PlannedDownloadTest {
protected:
    QuitMidDownload() {
        open();
        restore();
        root->setBandwidthKiB(64);
        EXPECT_FALSE(testing::connectTo(driver, *root, sshd.connection()));
    }

    testing::ServerConnection sshd{testing::Server::openSsh};
};

TEST_F(QuitMidDownload, PauseAndQuitKeepsItPausedAndTheNextRunResumesIt) {
    // Patterned content lets the final comparison catch a piece that the resume repeated, skipped
    // or misplaced.
    const std::string bytes = testing::patternedBytes(900'000, 7);
    testing::writeTextFile(sshd.server().rootFile("large.bin"), bytes);
    const TransferRecord record = planned(sshd.connection(), sshd.parent(), "large.bin");
    const TransferQueueID key = testing::downloadKey(record.id);
    root->pump();
    ASSERT_TRUE(driver.runUntil(
        [&] {
            // Looked up afresh on each pass, as the worker may not have started yet.
            auto worker = root->workers().find(record.id);
            return worker != root->workers().end() &&
                   worker->second.token->receivedBytes() >= 100'000;
        },
        std::chrono::seconds(30)));

    int quits = 0;
    QuitController controller(*root, TimerSource::system(), {}, [&] { ++quits; });
    controller.requestQuit();
    ASSERT_NE(controller.alert(), nullptr);
    for (QAbstractButton* button : controller.alert()->buttons())
        if (button->text() == "Pause and Quit")
            button->click();
    ASSERT_TRUE(driver.runUntil([&] { return quits == 1; }, std::chrono::seconds(15)));
    // By the time the quit is reported, the paused state must already be in the store, because the
    // next run has nothing else to go by.
    EXPECT_FALSE(root->transferQueue().hasPendingWrite(key)) << "nothing left to write";
    EXPECT_TRUE(store().queueEntry(key).has_value());
    EXPECT_EQ(store().savedTransfer(record.id)->state, TransferRecord::State::paused);

    // The next run.
    reopen();
    restore();
    ASSERT_NE(job(record.id), nullptr);
    // Restoring alone does not restart the transfer; it stays paused until resumeQueue below.
    EXPECT_EQ(job(record.id)->state, Row::paused);
    EXPECT_GT(std::filesystem::file_size(downloads() + "/" +
                                         store().savedTransfer(record.id)->stageName()),
              0u)
        << "the partial is kept";
    // The cap has done its work, so the rest is fetched without it.
    root->setBandwidthKiB(0);
    ASSERT_FALSE(testing::connectTo(driver, *root, sshd.connection()));
    root->resumeQueue(sshd.connection(), std::nullopt, false);
    ASSERT_TRUE(driver.runUntil([&] { return testing::ended(*root, record.id, Row::completed); },
                                std::chrono::seconds(30)));
    // Compares the whole file, covering both the part kept from the first run and the part fetched
    // after it.
    EXPECT_EQ(downloaded(record), bytes);
}

} // namespace
} // namespace tervalane::app
