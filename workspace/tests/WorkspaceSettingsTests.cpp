/*
 * Checks how settings travel between the preference file, a workspace and the transfer engine. One
 * test plants raw values and reads them through a fresh workspace; another calls setters and looks
 * at what the file then holds. Limits apply at different points: text size when it is read,
 * history length also when it is set, stall time and total bandwidth by the time they reach the
 * engine. The last test shows that the engine follows the root even when a child was changed.
 */
#include "bridge/tvl_settings.h"
#include "platform/tests/PropertyListPrinting.h"
#include "workspace/tests/WorkspaceTesting.h"

#include <functional>

namespace tervalane {
namespace {

using platform::PropertyListValue;
using Reading = std::function<std::int64_t(const WorkspaceModel&)>;

class WorkspaceSettings : public testing::WorkspaceTest {};

TEST_F(WorkspaceSettings, StoredValuesReadByEachSettingsRule) {
    struct Case {
        const char* key;
        std::optional<PropertyListValue> stored;
        // Every reading is converted to std::int64_t so that numbers, enums and Booleans fit one
        // table.
        Reading reading;
        std::int64_t expected;
    };
    const Reading textSize = [](const WorkspaceModel& m) {
        return m.browserTextSize();
    };
    // Text sizes out of range move to the nearest limit, 30 to 18 and 5 to 11, while a missing
    // value or the string "14" gives 13. Conversion differs by key: the string "250" is read as a
    // number for BandwidthKiB. A history of 14 days becomes 30, and the protocol text "FTPS" ends
    // up as SFTP.
    const Case cases[] = {
        {"BrowserTextSize", 30, textSize, 18},
        {"BrowserTextSize", 5, textSize, 11},
        {"BrowserTextSize", std::nullopt, textSize, 13},
        {"BrowserTextSize", "14", textSize, 13},
        {"CompletedTransferHistoryDays", 14,
         [](const WorkspaceModel& m) { return m.completedTransferHistoryDays(); }, 30},
        {"CompletedTransferHistoryDays", 90,
         [](const WorkspaceModel& m) { return m.completedTransferHistoryDays(); }, 90},
        {"DefaultUploadFolderPolicy", "keep both",
         [](const WorkspaceModel& m) { return std::int64_t(m.defaultUploadFolderPolicy()); },
         std::int64_t(UploadBatch::ExistingFolder::skip)},
        {"DefaultUploadPolicy", "Replace If Newer",
         [](const WorkspaceModel& m) { return std::int64_t(m.defaultUploadPolicy()); },
         std::int64_t(UploadBatch::ExistingFile::newer)},
        {"DownloadFolderCollision", std::nullopt,
         [](const WorkspaceModel& m) { return std::int64_t(m.downloadFolderPolicy()); },
         std::int64_t(DownloadFolderCollision::ask)},
        {"DownloadFileCollision", "Replace (Keep Backup)",
         [](const WorkspaceModel& m) { return std::int64_t(m.downloadFilePolicy()); },
         std::int64_t(DownloadFileCollision::replace)},
        {"PreferredProtocol", "FTPS",
         [](const WorkspaceModel& m) { return std::int64_t(m.preferredProtocol().kind()); },
         std::int64_t(TransferProtocol::Case::sftp)},
        {"PreferredProtocol", "Implicit FTPS",
         [](const WorkspaceModel& m) { return std::int64_t(m.preferredProtocol().kind()); },
         std::int64_t(TransferProtocol::Case::implicitFTPS)},
        {"Keepalive", "off", [](const WorkspaceModel& m) { return std::int64_t(m.keepalive()); },
         1},
        {"ReconnectAutomatically", "sometimes",
         [](const WorkspaceModel& m) { return std::int64_t(m.reconnectAutomatically()); }, 1},
        {"ShowHiddenFiles", std::nullopt,
         [](const WorkspaceModel& m) { return std::int64_t(m.showHidden()); }, 0},
        {"ShowHiddenFiles", "yes",
         [](const WorkspaceModel& m) { return std::int64_t(m.showHidden()); }, 1},
        {"ParallelDownloads", 0, [](const WorkspaceModel& m) { return m.parallelDownloads(); }, 0},
        {"BandwidthKiB", "250", [](const WorkspaceModel& m) { return m.bandwidthKiB(); }, 250},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.key);
        // Without a stored value nothing is planted, so the case reads the default.
        if (test.stored)
            plant(test.key, *test.stored);
        EXPECT_EQ(test.reading(start()), test.expected);
        root.reset();
        platform::PreferenceDomain other(platform::PreferenceDomain::standardFolder(),
                                         platform::PreferenceDomain::applicationIdentifier);
        // The cases share one file and some reuse a key. If the 5 planted by the second case
        // stayed, the third would read 11 instead of the default 13.
        other.remove(test.key);
        ASSERT_TRUE(other.synchronize());
    }
}

TEST_F(WorkspaceSettings, EverySetWritesTheValueAsSetEvenWhenUnchanged) {
    // The file says 14 but the workspace reads 30. The first case below expects 30 in the file, so
    // it fails unless the setter writes even when the value in memory stays the same.
    plant("CompletedTransferHistoryDays", 14);
    WorkspaceModel& workspace = start();
    ASSERT_EQ(workspace.completedTransferHistoryDays(), 30);

    struct Case {
        const char* what;
        std::function<void()> set;
        const char* key;
        PropertyListValue written;
    };
    // The cases run in order on one workspace and build on each other: 14 is refused once at 30
    // and again after 90 was accepted. Text size is written as 30 without a limit, and -1 retries
    // are stored as given.
    const Case cases[] = {
        // A refused history length keeps and writes the previous one.
        {"history 14 at 30", [&] { workspace.setCompletedTransferHistoryDays(14); },
         "CompletedTransferHistoryDays", 30},
        {"history 90", [&] { workspace.setCompletedTransferHistoryDays(90); },
         "CompletedTransferHistoryDays", 90},
        {"history 14 at 90", [&] { workspace.setCompletedTransferHistoryDays(14); },
         "CompletedTransferHistoryDays", 90},
        {"text size unclamped", [&] { workspace.setBrowserTextSize(30); }, "BrowserTextSize", 30},
        {"file policy text",
         [&] { workspace.setDownloadFilePolicy(DownloadFileCollision::replace); },
         "DownloadFileCollision", "Replace (Keep Backup)"},
        {"folder policy text",
         [&] { workspace.setDownloadFolderPolicy(DownloadFolderCollision::ask); },
         "DownloadFolderCollision", "Stop for Review"},
        {"upload policy text",
         [&] { workspace.setDefaultUploadPolicy(UploadBatch::ExistingFile::newerOrDifferentSize); },
         "DefaultUploadPolicy", "Replace If Newer or Size Differs"},
        {"protocol text", [&] { workspace.setPreferredProtocol(TransferProtocol::explicitFTPS); },
         "PreferredProtocol", "FTP with TLS"},
        {"parallel unchanged", [&] { workspace.setParallelDownloads(3); }, "ParallelDownloads", 3},
        {"default Boolean", [&] { workspace.setRememberFolder(true); }, "RememberLocalFolder",
         true},
        {"negative retries", [&] { workspace.setRetryMaximum(-1); }, "RetryMaximum", -1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        test.set();
        // stored() first waits for the writes asked for, then opens the file through a second
        // domain, so the value does not come from the workspace's memory.
        EXPECT_EQ(stored(test.key), test.written);
    }
    EXPECT_EQ(workspace.completedTransferHistoryDays(), 90);
    EXPECT_EQ(workspace.browserTextSize(), 30);

    // The next workspace reads what the last write left, by its own rules.
    root.reset();
    // `workspace` refers to the root just destroyed, so from here on only `root`, which start()
    // fills again, may be used. The stored 30 is cut to 18 on reading.
    EXPECT_EQ(start().browserTextSize(), 18);
    EXPECT_EQ(root->downloadFilePolicy(), DownloadFileCollision::replace);
    EXPECT_EQ(root->preferredProtocol(), TransferProtocol::explicitFTPS);
}

TEST_F(WorkspaceSettings, HidingTheLocalBrowserMovesTheFocusToTheServerPane) {
    WorkspaceModel& workspace = start();
    workspace.setFocusedPane(WorkspaceModel::Pane::local);
    // Showing the browser leaves the focus alone; hiding it takes the focused pane away, so the
    // focus has to move.
    workspace.setShowLocalBrowser(true);
    EXPECT_EQ(workspace.focusedPane(), WorkspaceModel::Pane::local);
    workspace.setShowLocalBrowser(false);
    EXPECT_EQ(workspace.focusedPane(), WorkspaceModel::Pane::remote);
    EXPECT_EQ(stored("ShowLocalBrowser"), PropertyListValue(false));
}

TEST_F(WorkspaceSettings, EngineLimitsComeFromTheRootWhicheverWorkspaceChanged) {
    WorkspaceModel& workspace = start();
    workspace.setConnectSeconds(100);
    workspace.setStallSeconds(10);
    EXPECT_EQ(tvl_connect_timeout(), 100u);
    EXPECT_EQ(tvl_stall_timeout(), 30u) << "the engine clamps";

    // The child's own copies date from its creation; the root's are in force.
    WorkspaceModel& child = workspace.registerChild();
    EXPECT_EQ(child.connectSeconds(), 100);
    workspace.setConnectSeconds(45);
    // The child's change must not put its own copies into the engine. If it did, the timeout would
    // go back to the 100 copied at its creation and keepalive would be off.
    child.setKeepalive(false);
    EXPECT_EQ(tvl_connect_timeout(), 45u);
    EXPECT_EQ(tvl_keepalive_enabled(), 1u);

    workspace.setTotalDownloadKiB(2'000'000);
    workspace.setTotalUploadKiB(-5);
    // The lanes count in bytes. 2,000,000 KiB is cut to 1,048,576 KiB, which is 1,073,741,824
    // bytes, and -5 becomes 0.
    EXPECT_EQ(tvl_receive_lane.rate, 1'048'576 * 1024);
    EXPECT_EQ(tvl_send_lane.rate, 0);
    child.setTotalUploadKiB(64);
    EXPECT_EQ(tvl_send_lane.rate, 0) << "the root's upload limit";
    workspace.setTotalDownloadKiB(0);
    EXPECT_EQ(tvl_receive_lane.rate, 0);
}

} // namespace
} // namespace tervalane
