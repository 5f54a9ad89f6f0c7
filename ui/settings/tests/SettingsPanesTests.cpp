/*
 * Drives a real settings window through its controls and checks what reaches the preference store,
 * the workspace model and the transport settings. Values are planted before the window is shown,
 * controls are found by the key that names them, and picks are made as a user would make them.
 * Some tests check only the display and that showing writes nothing; others follow one choice to
 * its effect on transfers, retries or history.
 */
#include "bridge/tvl_settings.h"
#include "store/RecordKinds.h"
#include "transport/TervalaneError.h"
#include "ui/settings/tests/SettingsTesting.h"

#include <QTabWidget>

namespace tervalane {
namespace {

using platform::PropertyListValue;

class SettingsPanesTest : public testing::SettingsTest {
protected:
    // What the user does when choosing an option from the list.
    static void pick(BoundPicker* picker, const QString& text) {
        // findText gives -1 for a text that is not offered. The assertion then leaves only this
        // helper, and the calling test runs on.
        const int index = picker->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        picker->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt keeps for choices by the user, so it
        // is emitted by hand.
        emit picker->activated(index);
    }
    // Every pane brought on screen once.
    void showEveryPane() {
        auto* tabs = window->findChild<QTabWidget*>();
        for (int index = 0; index < tabs->count(); ++index)
            tabs->setCurrentIndex(index);
    }
};

TEST_F(SettingsPanesTest, ControlsShowTheModelsValuesAndShowingWritesNothing) {
    // Each planted value misses the offered options in its own way: 30 is above the largest size
    // and shows as 18, 12 matches no option and leaves the picker empty, and "Merge" is no known
    // case and falls back.
    plant("BrowserTextSize", std::int64_t(30));
    plant("ParallelDownloads", std::int64_t(12));
    plant("DownloadFolderCollision", std::string("Merge"));
    show();
    showEveryPane();
    EXPECT_EQ(control<BoundPicker>("BrowserTextSize")->currentText(), "18 pt");
    EXPECT_EQ(control<BoundPicker>("ParallelDownloads")->currentIndex(), -1);
    EXPECT_EQ(control<BoundPicker>("DownloadFolderCollision")->currentText(), "Stop for Review");
    // Nothing is planted for the keys from here on, so these are the defaults.
    EXPECT_EQ(control<BoundPicker>("CompletedTransferHistoryDays")->currentText(), "30 days");
    EXPECT_EQ(control<BoundPicker>("TotalDownloadKiB")->currentText(), "Unlimited");
    EXPECT_EQ(control<BoundPicker>("PreferredProtocol")->currentText(), "SFTP");
    EXPECT_EQ(control<BoundPicker>("DefaultActiveFTP")->currentText(), "Passive");
    EXPECT_TRUE(control<BoundSwitch>("FoldersFirst")->isChecked());
    EXPECT_FALSE(control<BoundSwitch>("ShowHiddenFiles")->isChecked());

    // A change from elsewhere (the View menu) shows in the open pane.
    root->setShowHidden(true);
    EXPECT_TRUE(control<BoundSwitch>("ShowHiddenFiles")->isChecked());
    // This restores the value but not the absence of the key, as the setter has stored it by now.
    root->setShowHidden(false);

    // Walks the controls actually found in the window instead of a fixed list, so a bound control
    // added later is checked too.
    for (QWidget* bound : window->findChildren<QWidget*>()) {
        if (!qobject_cast<BoundSwitch*>(bound) && !qobject_cast<BoundPicker*>(bound))
            continue;
        const std::string key = bound->objectName().toStdString();
        // Already written by the two setter calls above, so it cannot show whether displaying the
        // panes wrote it.
        if (key == "ShowHiddenFiles")
            continue;
        const auto value = stored(key);
        const bool planted = key == "BrowserTextSize" || key == "ParallelDownloads" ||
                             key == "DownloadFolderCollision";
        EXPECT_EQ(value.has_value(), planted) << key;
    }
    // The numbers stay as planted although the pickers showed 18 and nothing: a corrected display
    // does not correct the store.
    EXPECT_EQ(stored("BrowserTextSize"), PropertyListValue(std::int64_t(30)));
    EXPECT_EQ(stored("ParallelDownloads"), PropertyListValue(std::int64_t(12)));
}

TEST_F(SettingsPanesTest, EachControlStoresUnderItsKeyAndTakesEffect) {
    // Starts this picker with no selection, so that a pick from the empty state is covered as
    // well.
    plant("ParallelDownloads", std::int64_t(12));
    show();
    // The option is the text to pick and stored is the value expected afterwards. They can differ
    // in type: "4" is stored as a number and "Active" as true.
    struct Case {
        const char* key;
        const char* option;
        PropertyListValue stored;
    };
    const Case picks[] = {
        {"BrowserTextSize", "11 pt", std::int64_t(11)},
        {"ParallelDownloads", "4", std::int64_t(4)},
        {"PerSiteLimit", "8", std::int64_t(8)},
        {"RetryMaximum", "10", std::int64_t(10)},
        {"StallSeconds", "300 seconds", std::int64_t(300)},
        {"CompletedTransferHistoryDays", "90 days", std::int64_t(90)},
        {"DownloadFileCollision", "Replace (Keep Backup)", std::string("Replace (Keep Backup)")},
        {"DownloadFolderCollision", "Keep Both", std::string("Keep Both")},
        {"DefaultUploadPolicy", "Replace If Newer or Size Differs",
         std::string("Replace If Newer or Size Differs")},
        {"DefaultUploadFolderPolicy", "Keep Both", std::string("Keep Both")},
        {"TotalDownloadKiB", "16384 KiB/s", std::int64_t(16384)},
        {"TotalUploadKiB", "64 KiB/s", std::int64_t(64)},
        {"BandwidthKiB", "10240 KiB/s", std::int64_t(10240)},
        {"PreferredProtocol", "Implicit FTPS", std::string("Implicit FTPS")},
        {"DefaultActiveFTP", "Active", true},
        {"ConnectSeconds", "120 seconds", std::int64_t(120)},
    };
    for (const Case& test : picks) {
        SCOPED_TRACE(test.key);
        // The key must be absent before the pick, apart from the planted one; otherwise the value
        // found below could have been there already.
        EXPECT_EQ(stored(test.key).has_value(), std::string(test.key) == "ParallelDownloads");
        pick(control<BoundPicker>(test.key), test.option);
        EXPECT_EQ(stored(test.key), test.stored);
        EXPECT_EQ(control<BoundPicker>(test.key)->currentText(), test.option);
    }
    const char* switches[] = {
        "FoldersFirst",
        "RememberLocalFolder",
        "ShowHiddenFiles",
        "AutoShowInspector",
        "BrowserRowColors",
        "BrowserShowItemCount",
        "BrowserRelativeDates",
        "ReconnectAutomatically",
        "ResumeTransfersOnLaunch",
        "ReviewUploads",
        "Keepalive",
    };
    for (const char* key : switches) {
        SCOPED_TRACE(key);
        // The local variable hides the fixture's template of the same name, hence the explicit
        // this.
        BoundSwitch* control = this->control<BoundSwitch>(key);
        const bool was = control->isChecked();
        control->click();
        // Compares with the opposite of the state before the click, so the list needs no knowledge
        // of which switches start on.
        EXPECT_EQ(stored(key), PropertyListValue(!was));
    }

    // The effects of the setters, at once.
    EXPECT_EQ(root->downloadLimit(), 4);
    // The options are in KiB and the lanes in bytes: 16384 becomes 16,777,216 and 64 becomes
    // 65,536.
    EXPECT_EQ(tvl_receive_lane.rate, 16384 * 1024);
    EXPECT_EQ(tvl_send_lane.rate, 64 * 1024);
    EXPECT_EQ(tvl_connect_timeout(), 120u);
    // The loop above clicked this switch once, so zero here means it was on by default.
    EXPECT_EQ(tvl_keepalive_enabled(), 0u);
    EXPECT_EQ(root->preferredProtocol(), TransferProtocol::implicitFTPS);
    // Unlimited is passed on as rate 0. This also leaves both lanes without a limit at the end of
    // the test.
    pick(control<BoundPicker>("TotalDownloadKiB"), "Unlimited");
    pick(control<BoundPicker>("TotalUploadKiB"), "Unlimited");
    EXPECT_EQ(tvl_receive_lane.rate, 0);
    EXPECT_EQ(tvl_send_lane.rate, 0);
}

TEST_F(SettingsPanesTest, RetriesOffPausesTheWaitingOnesAndANumberDoesNotResumeThem) {
    show();
    const Uuid id = Uuid::random();
    // A retry has to be waiting before Off is picked, or the check after it would prove nothing.
    ASSERT_TRUE(root->scheduleRetry(id, testing::ftpConnection(),
                                    std::make_exception_ptr(TervalaneError::network(7, 0))));
    ASSERT_TRUE(root->retryArmed(id));
    pick(control<BoundPicker>("RetryMaximum"), "Off");
    EXPECT_FALSE(root->retryArmed(id));
    EXPECT_EQ(stored("RetryMaximum"), PropertyListValue(std::int64_t(0)));
    // A number allows retries again but does not bring back the one that Off disarmed.
    pick(control<BoundPicker>("RetryMaximum"), "3");
    EXPECT_FALSE(root->retryArmed(id));
}

TEST_F(SettingsPanesTest, EachHistoryChoiceTrimsAtOnce) {
    // The workspace is opened here and not left to show, because the rows must be in the store
    // before restore reads them. show skips both steps when a workspace exists.
    open(timers);
    const Uuid older = Uuid::random();
    const Uuid newer = Uuid::random();
    std::vector<RecordWrite> rows;
    // The ages are in days before the manual clock's present time. Each transfer needs two rows,
    // its record and a queue entry that carries the completion time.
    for (const auto& [id, days] : {std::pair{older, 20.0}, {newer, 5.0}}) {
        const TransferRecord record = testing::downloadRecord(id, TransferRecord::State::completed);
        rows.push_back({std::string(recordKind::download), id.text(),
                        bytesOf(nlohmann::ordered_json(record).dump())});
        TransferQueueEntry entry;
        entry.key = testing::downloadKey(id);
        entry.completedAt = testing::daysBefore(timers.now(), days);
        rows.push_back(SiteStore::queueRow(entry));
    }
    store().writeWork(rows);
    restore();
    show();
    // Both are younger than the default of 30 days, so both come through the restore and only the
    // picks below can remove them.
    ASSERT_TRUE(job(older) && job(newer));

    const auto trimmed = [&] {
        // Trimming finishes later, so events are run until the model reports it done. A failed
        // assertion leaves only the lambda.
        ASSERT_TRUE(driver.runUntil([&] { return !root->trimmingHistory(); }));
    };
    // 95 and 80 days old now.
    timers.advance(std::chrono::hours(24 * 75));
    // 90 lies between the two ages, so only the older transfer may go; 7 is below both and takes
    // the newer one too.
    pick(control<BoundPicker>("CompletedTransferHistoryDays"), "90 days");
    trimmed();
    EXPECT_EQ(job(older), nullptr);
    // Checked in the store as well as in the queue, as a row left behind could return at the next
    // restore.
    EXPECT_FALSE(store().savedTransfer(older));
    ASSERT_NE(job(newer), nullptr);
    pick(control<BoundPicker>("CompletedTransferHistoryDays"), "7 days");
    trimmed();
    EXPECT_EQ(job(newer), nullptr);
    EXPECT_FALSE(store().savedTransfer(newer));
}

TEST_F(SettingsPanesTest, AProtocolTheLibraryLacksIsMarkedAndCannotBeChosen) {
    bool sftp = false;
    int asked = 0;
    // Makes the second option current, directly below the one that will be disabled.
    plant("PreferredProtocol", std::string("FTP with TLS"));
    // The callback counts its calls and reads sftp by reference, so the test can change the answer
    // while the window is open.
    show({.openers = {}, .supports = [&](TransferProtocol protocol) {
              ++asked;
              return protocol != TransferProtocol::sftp || sftp;
          }});
    auto* tabs = window->findChild<QTabWidget*>();
    // Index 5 is the Connections tab.
    tabs->setCurrentIndex(5);
    BoundPicker* protocols = control<BoundPicker>("PreferredProtocol");
    QStringList texts;
    for (int index = 0; index < protocols->count(); ++index)
        texts.append(protocols->itemText(index));
    EXPECT_EQ(texts, (QStringList{"SFTP (Unavailable)", "FTP with TLS", "Implicit FTPS", "FTP"}));
    EXPECT_FALSE(protocols->optionEnabled(0));
    for (int index = 1; index < 4; ++index)
        EXPECT_TRUE(protocols->optionEnabled(index)) << index;

    // Moving up from the second option skips the disabled first one.
    protocols->setFocus();
    // The only option above is disabled, so the selection stays. The Down key then reaches the
    // third option and stores it, which shows that a keyboard choice counts like one from the
    // list.
    QTest::keyClick(protocols, Qt::Key_Up);
    EXPECT_EQ(protocols->currentText(), "FTP with TLS");
    QTest::keyClick(protocols, Qt::Key_Down);
    EXPECT_EQ(protocols->currentText(), "Implicit FTPS");
    EXPECT_EQ(stored("PreferredProtocol"), PropertyListValue(std::string("Implicit FTPS")));

    // Asked again each time the pane comes on screen.
    const int before = asked;
    sftp = true;
    // The pane has to leave the screen first, since selecting the tab already shown would bring no
    // new show event.
    tabs->setCurrentIndex(0);
    tabs->setCurrentIndex(5);
    EXPECT_GT(asked, before);
    // The same picker is read as before: its first option is relabelled and enabled in place.
    EXPECT_EQ(protocols->itemText(0), "SFTP");
    EXPECT_TRUE(protocols->optionEnabled(0));
}

} // namespace
} // namespace tervalane
