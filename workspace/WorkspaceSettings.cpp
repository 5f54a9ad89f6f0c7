/*
 * Loads the settings from the stored defaults and writes each back when it is set. readSettings
 * fills the members in one pass, using a fallback where a value is missing or of the wrong type. A
 * setter runs on the main thread, updates its member, writes the store and then triggers what
 * depends on the value, such as new listings, the transfer pump or the network limits. Ranges are
 * enforced in different places: text size on reading, history length on reading and setting, total
 * bandwidth when it is applied. What goes to CurlTransport is taken from the root's members.
 */
#include "platform/qt/EventLoop.h"
#include "transport/CurlTransport.h"
#include "workspace/WorkspaceDefaults.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>
#include <string>

namespace tervalane {

namespace {

namespace key {
// These strings are the stored names. Changing one leaves the value saved under the old name
// unread, and the setting goes back to its fallback.
constexpr const char* showHidden = "ShowHiddenFiles";
constexpr const char* showRowColors = "BrowserRowColors";
constexpr const char* autoShowInspector = "AutoShowInspector";
constexpr const char* browserTextSize = "BrowserTextSize";
constexpr const char* relativeDates = "BrowserRelativeDates";
constexpr const char* showItemCount = "BrowserShowItemCount";
constexpr const char* reviewUploads = "ReviewUploads";
constexpr const char* defaultUploadPolicy = "DefaultUploadPolicy";
constexpr const char* defaultUploadFolderPolicy = "DefaultUploadFolderPolicy";
// The string differs from the constant's name here and in the next line; the string is what finds
// the stored value.
constexpr const char* downloadFilePolicy = "DownloadFileCollision";
constexpr const char* downloadFolderPolicy = "DownloadFolderCollision";
constexpr const char* showLocalBrowser = "ShowLocalBrowser";
constexpr const char* foldersFirst = "FoldersFirst";
constexpr const char* rememberFolder = "RememberLocalFolder";
constexpr const char* bandwidthKiB = "BandwidthKiB";
constexpr const char* totalDownloadKiB = "TotalDownloadKiB";
constexpr const char* totalUploadKiB = "TotalUploadKiB";
constexpr const char* parallelDownloads = "ParallelDownloads";
constexpr const char* resumeTransfersOnLaunch = "ResumeTransfersOnLaunch";
constexpr const char* completedTransferHistoryDays = "CompletedTransferHistoryDays";
constexpr const char* perSiteLimit = "PerSiteLimit";
constexpr const char* preferredProtocol = "PreferredProtocol";
constexpr const char* defaultActiveFTP = "DefaultActiveFTP";
constexpr const char* connectSeconds = "ConnectSeconds";
constexpr const char* stallSeconds = "StallSeconds";
constexpr const char* keepalive = "Keepalive";
constexpr const char* reconnectAutomatically = "ReconnectAutomatically";
constexpr const char* retryMaximum = "RetryMaximum";
} // namespace key

// Applied in readSettings: a stored 40 is read as 18, a stored 4 as 11.
constexpr std::int64_t smallestTextSize = 11;
constexpr std::int64_t largestTextSize = 18;
// Equal to 1 GiB. Times 1024 this is 1,073,741,824 bytes, so the product in applyTotalBandwidth
// stays far from overflowing 64 bits.
constexpr std::int64_t largestTotalKiB = 1'048'576;

// The reader replaces any other length with 30, the setter with the length already in force.
bool keptHistoryDays(std::int64_t days) {
    return days == 7 || days == 30 || days == 90;
}

// "Object, else default": the stored value when it is of the setting's type.
bool objectBool(WorkspaceDefaults& defaults, const char* name, bool fallback) {
    // Looking at the object tells "nothing stored" from a stored false, which matters for settings
    // that are on until turned off.
    auto stored = defaults.object(name);
    return stored && stored->boolean() ? *stored->boolean() : fallback;
}

std::int64_t objectInteger(WorkspaceDefaults& defaults, const char* name, std::int64_t fallback) {
    // A stored zero is kept and does not become the fallback, so a retry maximum of 0 survives a
    // restart.
    auto stored = defaults.object(name);
    return stored && stored->integer() ? *stored->integer() : fallback;
}

// A missing value and one of another type both come back as an empty string, so each caller's
// parser has to turn that into a default.
std::string objectText(WorkspaceDefaults& defaults, const char* name) {
    auto stored = defaults.object(name);
    return stored && stored->text() ? *stored->text() : std::string();
}

// Raw values are views; the store is given a string of its own.
std::string textOf(std::string_view raw) {
    return std::string(raw);
}

} // namespace

// Assigns the members directly, so nothing is written back and no signal is sent. Settings that
// are on by default go through objectBool with true as the fallback; the others are read with
// boolValue.
void WorkspaceModel::readSettings() {
    WorkspaceDefaults& stored = *defaults_;
    showHidden_ = stored.boolValue(key::showHidden);
    showRowColors_ = objectBool(stored, key::showRowColors, true);
    autoShowInspector_ = objectBool(stored, key::autoShowInspector, true);
    // The clamped size stays in the member; the stored number is not corrected.
    browserTextSize_ = std::clamp(objectInteger(stored, key::browserTextSize, 13), smallestTextSize,
                                  largestTextSize);
    relativeDates_ = stored.boolValue(key::relativeDates);
    showItemCount_ = objectBool(stored, key::showItemCount, true);
    reviewUploads_ = objectBool(stored, key::reviewUploads, true);
    defaultUploadPolicy_ = uploadExistingFile(objectText(stored, key::defaultUploadPolicy));
    defaultUploadFolderPolicy_ =
        uploadExistingFolder(objectText(stored, key::defaultUploadFolderPolicy));
    downloadFilePolicy_ = downloadFileCollisionSetting(objectText(stored, key::downloadFilePolicy));
    downloadFolderPolicy_ =
        downloadFolderCollisionSetting(objectText(stored, key::downloadFolderPolicy));
    showLocalBrowser_ = objectBool(stored, key::showLocalBrowser, true);
    foldersFirst_ = objectBool(stored, key::foldersFirst, true);
    rememberFolder_ = objectBool(stored, key::rememberFolder, true);
    // This and the two totals are taken as stored, even when negative. The totals are brought into
    // range only in applyTotalBandwidth.
    bandwidthKiB_ = stored.integer(key::bandwidthKiB);
    totalDownloadKiB_ = stored.integer(key::totalDownloadKiB);
    totalUploadKiB_ = stored.integer(key::totalUploadKiB);
    parallelDownloads_ = objectInteger(stored, key::parallelDownloads, 3);
    resumeTransfersOnLaunch_ = stored.boolValue(key::resumeTransfersOnLaunch);
    const std::int64_t historyDays = stored.integer(key::completedTransferHistoryDays);
    // A length that is not offered, such as 0 or 45, is read as 30.
    completedTransferHistoryDays_ = keptHistoryDays(historyDays) ? historyDays : 30;
    perSiteLimit_ = objectInteger(stored, key::perSiteLimit, 2);
    // Missing text and an unknown protocol name both end as SFTP.
    preferredProtocol_ = TransferProtocol::fromRawValue(objectText(stored, key::preferredProtocol))
                             .value_or(TransferProtocol::sftp);
    defaultActiveFTP_ = stored.boolValue(key::defaultActiveFTP);
    connectSeconds_ = objectInteger(stored, key::connectSeconds, 30);
    stallSeconds_ = objectInteger(stored, key::stallSeconds, 60);
    keepalive_ = objectBool(stored, key::keepalive, true);
    reconnectAutomatically_ = objectBool(stored, key::reconnectAutomatically, true);
    retryMaximum_ = objectInteger(stored, key::retryMaximum, 5);
}

// The setters write through here, with a name from the key namespace so that readSettings finds
// the value again.
void WorkspaceModel::writeSetting(const char* name, platform::PropertyListValue value) {
    defaults_->write(name, std::move(value));
}

void WorkspaceModel::setShowHidden(bool value) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(showHidden_, value);
    // Hidden names leave the selection; showing them again selects nothing.
    for (const Pane pane : {Pane::local, Pane::remote}) {
        // The order matters: the new value is already in the member, the listings made under the
        // old one are dropped, and only then is the selection cut down to the rows that remain
        // visible. Both panes share the setting, so both are treated.
        dropListings(pane);
        keepVisibleSelection(pane);
    }
    writeSetting(key::showHidden, value);
    emit showHiddenChanged();
}

void WorkspaceModel::setShowRowColors(bool value) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(showRowColors_, value);
    writeSetting(key::showRowColors, value);
    emit showRowColorsChanged();
}

void WorkspaceModel::setAutoShowInspector(bool value) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(autoShowInspector_, value);
    writeSetting(key::autoShowInspector, value);
    emit autoShowInspectorChanged();
}

void WorkspaceModel::setBrowserTextSize(std::int64_t value) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // Stored as set; reading clamps it.
    publish(browserTextSize_, value);
    writeSetting(key::browserTextSize, value);
    emit browserTextSizeChanged();
}

void WorkspaceModel::setRelativeDates(bool value) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(relativeDates_, value);
    writeSetting(key::relativeDates, value);
    emit relativeDatesChanged();
}

void WorkspaceModel::setShowItemCount(bool value) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(showItemCount_, value);
    writeSetting(key::showItemCount, value);
    emit showItemCountChanged();
}

void WorkspaceModel::setReviewUploads(bool value) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(reviewUploads_, value);
    writeSetting(key::reviewUploads, value);
}

void WorkspaceModel::setDefaultUploadPolicy(UploadBatch::ExistingFile value) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(defaultUploadPolicy_, value);
    // Kept as text that uploadExistingFile turns back into the policy in readSettings; the two
    // must agree on the spelling.
    writeSetting(key::defaultUploadPolicy, textOf(rawValue(value)));
}

void WorkspaceModel::setDefaultUploadFolderPolicy(UploadBatch::ExistingFolder value) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(defaultUploadFolderPolicy_, value);
    writeSetting(key::defaultUploadFolderPolicy, textOf(rawValue(value)));
}

void WorkspaceModel::setDownloadFilePolicy(DownloadFileCollision value) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(downloadFilePolicy_, value);
    // Must be a form that downloadFileCollisionSetting reads back.
    writeSetting(key::downloadFilePolicy, textOf(text(value)));
}

void WorkspaceModel::setDownloadFolderPolicy(DownloadFolderCollision value) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(downloadFolderPolicy_, value);
    writeSetting(key::downloadFolderPolicy, textOf(text(value)));
}

void WorkspaceModel::setShowLocalBrowser(bool value) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(showLocalBrowser_, value);
    writeSetting(key::showLocalBrowser, value);
    // Focus must not stay on a hidden pane, or focusedRow and inspectedRows would go on answering
    // for its rows. Showing the pane again does not move focus back.
    if (!value)
        setFocusedPane(Pane::remote);
}

void WorkspaceModel::setFoldersFirst(bool value) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(foldersFirst_, value);
    writeSetting(key::foldersFirst, value);
    emit foldersFirstChanged();
}

void WorkspaceModel::setRememberFolder(bool value) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(rememberFolder_, value);
    writeSetting(key::rememberFolder, value);
    // The grant for the root folder follows the setting, so the two do not drift apart.
    updateLocalRootGrant(value);
}

void WorkspaceModel::setBandwidthKiB(std::int64_t value) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(bandwidthKiB_, value);
    // Only stored; unlike the two totals, this limit is not passed to CurlTransport here.
    writeSetting(key::bandwidthKiB, value);
}

void WorkspaceModel::setTotalDownloadKiB(std::int64_t value) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(totalDownloadKiB_, value);
    writeSetting(key::totalDownloadKiB, value);
    applyTotalBandwidth();
}

void WorkspaceModel::setTotalUploadKiB(std::int64_t value) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(totalUploadKiB_, value);
    writeSetting(key::totalUploadKiB, value);
    applyTotalBandwidth();
}

void WorkspaceModel::setParallelDownloads(std::int64_t value) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(parallelDownloads_, value);
    writeSetting(key::parallelDownloads, value);
    // Run at once so that a raised limit can serve waiting transfers without another event;
    // setPerSiteLimit does the same.
    pump();
}

void WorkspaceModel::setResumeTransfersOnLaunch(bool value) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(resumeTransfersOnLaunch_, value);
    writeSetting(key::resumeTransfersOnLaunch, value);
}

void WorkspaceModel::setCompletedTransferHistoryDays(std::int64_t value) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // A refused length stores the previous one again, which is written and
    // trims by it.
    publish(completedTransferHistoryDays_,
            keptHistoryDays(value) ? value : completedTransferHistoryDays_);
    // Writes the member, not the argument: with 30 in force, a request for 45 writes 30.
    writeSetting(key::completedTransferHistoryDays, completedTransferHistoryDays_);
    // A shorter length takes effect now rather than at the next start.
    trimTransferHistory();
}

void WorkspaceModel::setPerSiteLimit(std::int64_t value) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(perSiteLimit_, value);
    writeSetting(key::perSiteLimit, value);
    pump();
}

void WorkspaceModel::setPreferredProtocol(TransferProtocol value) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(preferredProtocol_, value);
    // The raw value is what TransferProtocol::fromRawValue takes when the settings are read.
    writeSetting(key::preferredProtocol, textOf(value.rawValue()));
}

void WorkspaceModel::setDefaultActiveFTP(bool value) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(defaultActiveFTP_, value);
    writeSetting(key::defaultActiveFTP, value);
}

void WorkspaceModel::setConnectSeconds(std::int64_t value) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(connectSeconds_, value);
    writeSetting(key::connectSeconds, value);
    applyNetworkDefaults();
}

void WorkspaceModel::setStallSeconds(std::int64_t value) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(stallSeconds_, value);
    writeSetting(key::stallSeconds, value);
    applyNetworkDefaults();
}

void WorkspaceModel::setKeepalive(bool value) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(keepalive_, value);
    writeSetting(key::keepalive, value);
    applyNetworkDefaults();
}

void WorkspaceModel::setReconnectAutomatically(bool value) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(reconnectAutomatically_, value);
    writeSetting(key::reconnectAutomatically, value);
}

void WorkspaceModel::setRetryMaximum(std::int64_t value) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(retryMaximum_, value);
    writeSetting(key::retryMaximum, value);
    // Zero ends automatic retrying, so retries already waiting are paused now. Any other value
    // leaves them as they are.
    if (value != 0)
        return;
    // The ids are copied first because pausing may take entries out of retryTasks_, which would
    // break a loop running over it.
    std::vector<Uuid> waiting;
    for (const auto& [id, cancel] : root().retryTasks_)
        waiting.push_back(id);
    for (const Uuid& id : waiting)
        pauseRetry(id, false);
}

void WorkspaceModel::applyNetworkDefaults() {
    TERVALANE_ASSERT_MAIN_THREAD();
    // The root's values: connection settings are the root's, and a child's
    // copies date from its creation.
    const WorkspaceModel& owner = root();
    // The three values travel in one call, so a setter that changes one sends the other two along
    // unchanged.
    CurlTransport::setNetworkDefaults(owner.connectSeconds_, owner.stallSeconds_, owner.keepalive_);
}

void WorkspaceModel::applyTotalBandwidth() {
    TERVALANE_ASSERT_MAIN_THREAD();
    const WorkspaceModel& owner = root();
    // Clamps first and then turns KiB into bytes, downloads before uploads: 500 gives 512,000, a
    // negative value gives 0, and 2,000,000 gives 1,073,741,824. The members keep the number as it
    // was set.
    CurlTransport::setTotalBandwidth(
        std::clamp<std::int64_t>(owner.totalDownloadKiB_, 0, largestTotalKiB) * 1024,
        std::clamp<std::int64_t>(owner.totalUploadKiB_, 0, largestTotalKiB) * 1024);
}

} // namespace tervalane
