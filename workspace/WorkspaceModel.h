#pragma once

#include "platform/Outcome.h"
#include "platform/PropertyList.h"
#include "platform/SecretText.h"
#include "platform/Uuid.h"
#include "platform/qt/Completion.h"
#include "platform/qt/TimerSource.h"
#include "store/CommonLocalDestination.h"
#include "store/RecentEndpoint.h"
#include "store/SavedLocalPlace.h"
#include "store/SavedSite.h"
#include "store/TransferRecord.h"
#include "store/TrustedSSHServer.h"
#include "sync/FolderSyncDirection.h"
#include "sync/SyncReview.h"
#include "transfer/DownloadFileCollision.h"
#include "transfer/DownloadFolderCollision.h"
#include "transfer/DownloadJob.h"
#include "transfer/DownloadPreparationNotice.h"
#include "transfer/DownloadWorker.h"
#include "transfer/FinderDownload.h"
#include "transfer/FinderDownloadRequest.h"
#include "transfer/FinderDownloadScheduler.h"
#include "transfer/TransferPreparation.h"
#include "transfer/TransferQueueCoordinator.h"
#include "transfer/core/FileReplacementRule.h"
#include "transfer/core/PreviewDirectory.h"
#include "transfer/core/TransferAdmission.h"
#include "transfer/core/TransferQueueItem.h"
#include "transfer/core/TransferQueueScheduler.h"
#include "transfer/core/UploadBatch.h"
#include "transport/CancellationToken.h"
#include "transport/Connection.h"
#include "transport/ConnectionAttempt.h"
#include "transport/RemoteMode.h"
#include "transport/RemotePath.h"
#include "transport/SSHHost.h"
#include "transport/SSHHostKey.h"
#include "transport/TransferProtocol.h"
#include "workspace/ConnectionEvent.h"
#include "workspace/EditorPicker.h"
#include "workspace/FileInfoRequest.h"
#include "workspace/FileRow.h"
#include "workspace/FileRowComparator.h"
#include "workspace/FinderDrop.h"
#include "workspace/FolderChooser.h"
#include "workspace/KeptSessions.h"
#include "workspace/ListingQueue.h"
#include "workspace/LocalFolderRows.h"
#include "workspace/Navigation.h"
#include "workspace/ParkedSession.h"
#include "workspace/PromisedSelection.h"
#include "workspace/QueuedDownloadIndex.h"
#include "workspace/RemoteEditPresentation.h"
#include "workspace/TextClipboard.h"
#include "workspace/UploadFileChooser.h"
#include "workspace/WorkspaceWindow.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace tervalane {

enum class BrowserCommand;
struct BrowserRequest;
class RemoteRemoval;
class RemotePermissionPlan;
class EditorPreferencesModel;
class NetworkPathWatcher;
class SiteStore;
class SleepWatcher;
class TransferQueueStore;
class WorkspaceDefaults;
class PromiseReceiver;

// The model of one workspace window or tab. The first one made is the root:
// it owns the store, the transfer queue coordinator and every transfer list,
// and runs every transfer. Every further window holds a child made by the
// root, which shares those objects, keeps live copies of sixteen of the
// root's values and hands transfers, connection events and recent
// connections to the root.
//
// Lives on the main thread and is used there only. changed() follows every
// change of a published value and of the shared coordinator; each mirrored
// value also has its own signal, emitted after the value is set.
class WorkspaceModel final : public QObject {
    Q_OBJECT

public:
    // The workspace's own connect() starts a server session; Qt's stays usable.
    using QObject::connect;

    enum class Pane { local, remote };
    // The auxiliary window kinds that a workspace is recorded for.
    enum class AuxiliaryWindow { sites, edits, compare };

    // A pane's visible rows sorted for one column order.
    struct ListingCache {
        std::vector<FileRowComparator> order;
        // The FoldersFirst setting they were sorted with.
        bool foldersFirst = true;
        std::vector<FileRow> rows;
        // New for every sort; the table redraws when it changes.
        Uuid revision;
    };

    // A wish to move the keyboard focus into a pane, which the pane's table
    // carries out once it is in the window. A text field here edits itself,
    // so what had the focus is all there is to give back afterwards.
    class BrowserFocusRequest {
    public:
        BrowserFocusRequest(Pane pane, WorkspaceWindow* window);

        const Uuid& id() const { return id_; }
        Pane pane() const { return pane_; }
        WorkspaceWindow* window() const { return window_.data(); }
        // The window's focus owner when the request was made.
        QObject* previousResponder() const { return previousResponder_.data(); }

    private:
        Uuid id_ = Uuid::random();
        Pane pane_;
        QPointer<WorkspaceWindow> window_;
        QPointer<QObject> previousResponder_;
    };

    // The queue coordinator's store calls over the root's store; tests wrap
    // them to hold or fail a write.
    using QueueStoreMaker =
        std::function<std::shared_ptr<TransferQueueStore>(std::shared_ptr<SiteStore>)>;

    // No owner makes the root, whose store lives in storeLocation (none: the
    // application-support folder). With an owner, a child of that owner's
    // root; storeLocation is ignored, and so are timers and queueStore: a
    // child takes the root's. queueStore none: the store's own queue calls.
    explicit WorkspaceModel(WorkspaceModel* owner = nullptr,
                            std::optional<std::string> storeLocation = std::nullopt,
                            TimerSource& timers = TimerSource::system(),
                            const QueueStoreMaker& queueStore = {});
    ~WorkspaceModel() override;

    // Ownership ------------------------------------------------------------

    // The root of this workspace: its owner, else itself.
    WorkspaceModel& root();
    const WorkspaceModel& root() const;
    WorkspaceModel* transferOwner() const { return transferOwner_.data(); }
    const std::shared_ptr<SiteStore>& store() const { return store_; }
    TransferQueueCoordinator& transferQueue() const { return *transferQueue_; }
    // The root's one thread for store calls, so the store sees them in the
    // order asked; children use the root's.
    QThreadPool& storeCalls() { return *root().storeCalls_; }
    ListingQueue& worker() { return worker_; }
    WorkspaceDefaults& defaults() const { return *defaults_; }
    // The root's external-editor settings, shared by every workspace, whose
    // changes each workspace passes on as its own.
    EditorPreferencesModel& editorPreferences() const { return *editorPreferences_; }
    // Where the filter's pause and other delays come from.
    TimerSource& timers() const { return *timers_; }
    const Uuid& windowID() const { return windowID_; }

    // On the root: every child by its windowID, the only strong hold on it.
    const std::map<Uuid, std::unique_ptr<WorkspaceModel>>& childWindows() const {
        return childWindows_;
    }
    // Makes a child of the root and registers it; the window binding finds it
    // by its windowID.
    WorkspaceModel& registerChild();
    // Releases a registered child of the root.
    void releaseChild(const Uuid& windowID);
    WorkspaceModel* lastFocusedWorkspace() const { return lastFocusedWorkspace_.data(); }
    void setLastFocusedWorkspace(WorkspaceModel* workspace);

    // The window -------------------------------------------------------------

    WorkspaceWindow* workspaceWindow() const { return workspaceWindow_.data(); }
    void setWorkspaceWindow(WorkspaceWindow* window) { workspaceWindow_ = window; }
    WorkspaceWindow* tabParentWindow() const { return tabParentWindow_.data(); }
    void setTabParentWindow(WorkspaceWindow* window) { tabParentWindow_ = window; }
    bool attachAsTab() const { return attachAsTab_; }
    void setAttachAsTab(bool attach) { attachAsTab_ = attach; }
    bool closedWindow() const { return closedWindow_; }
    // Closing also ends the drop receptions still waiting for files.
    void setClosedWindow(bool closed);

    // Published state ------------------------------------------------------

    const std::optional<std::string>& error() const { return error_; }
    void setError(std::optional<std::string> error);
    Pane focusedPane() const { return focusedPane_; }
    void setFocusedPane(Pane pane);
    bool showTransfers() const { return showTransfers_; }
    void setShowTransfers(bool show);
    bool showInspector() const { return showInspector_; }
    void setShowInspector(bool show);
    bool showConnect() const { return showConnect_; }
    void setShowConnect(bool show);
    const std::optional<Connection>& connection() const { return connection_; }
    const RemotePath& remotePath() const { return remotePath_; }
    const std::optional<std::string>& localDirectory() const { return localDirectory_; }
    const std::optional<std::string>& localRoot() const { return localRoot_; }
    bool remoteBusy() const { return remoteBusy_; }
    bool localBusy() const { return localBusy_; }
    void setLocalBusy(bool busy);
    bool online() const { return online_; }
    // Busy flags: a file operation, a transfer preparation, an upload, a
    // preview download. Each change tells the root and the sibling windows.
    bool changingFiles() const { return changingFiles_; }
    void setChangingFiles(bool busy);
    bool preparingTransfers() const { return preparingTransfers_; }
    void setPreparingTransfers(bool busy);
    bool uploading() const { return uploading_; }
    void setUploading(bool busy);
    bool previewBusy() const { return previewBusy_; }
    void setPreviewBusy(bool busy);

    // Mirrored from the root into every child.
    const std::vector<DownloadJob>& jobs() const { return jobs_; }
    void setJobs(std::vector<DownloadJob> jobs);
    const std::vector<UploadBatch>& uploads() const { return uploads_; }
    void setUploads(std::vector<UploadBatch> uploads);
    const std::vector<FinderDownload>& finderDownloads() const { return finderDownloads_; }
    void setFinderDownloads(std::vector<FinderDownload> rows);
    const std::vector<DownloadPreparationNotice>& downloadPreparationNotices() const {
        return downloadPreparationNotices_;
    }
    void setDownloadPreparationNotices(std::vector<DownloadPreparationNotice> notices);
    bool queuePaused() const { return queuePaused_; }
    void setQueuePaused(bool paused);
    const std::vector<RecentEndpoint>& recentConnections() const { return recentConnections_; }
    void setRecentConnections(std::vector<RecentEndpoint> recents);
    const std::vector<SavedLocalPlace>& savedLocalPlaces() const { return savedLocalPlaces_; }
    void setSavedLocalPlaces(std::vector<SavedLocalPlace> places);
    bool localPlacesReady() const { return localPlacesReady_; }
    void setLocalPlacesReady(bool ready);
    bool localPlacesBusy() const { return localPlacesBusy_; }
    void setLocalPlacesBusy(bool busy);

    // Browser rows (WorkspaceBrowserRows.cpp) --------------------------------
    // Every change of a pane's rows or of its applied filter drops both of
    // the pane's caches; they are rebuilt on the next read.

    // A pane's rows as listed, unfiltered and unsorted.
    const std::vector<FileRow>& localRows() const { return localRows_; }
    void setLocalRows(std::vector<FileRow> rows);
    const std::vector<FileRow>& remoteRows() const { return remoteRows_; }
    void setRemoteRows(std::vector<FileRow> rows);
    // Selected row ids.
    const std::set<std::string>& localSelection() const { return localSelection_; }
    void setLocalSelection(std::set<std::string> ids);
    const std::set<std::string>& remoteSelection() const { return remoteSelection_; }
    void setRemoteSelection(std::set<std::string> ids);

    // The filter texts as typed and as in force, by pane.
    const std::map<Pane, std::string>& typedFilters() const { return typedFilters_; }
    const std::map<Pane, std::string>& appliedFilters() const { return appliedFilters_; }
    // The search field's text: the focused pane's typed filter. Setting it
    // shows the text at once and applies it to the pane focused now once
    // 150 ms pass without another text for that pane.
    std::string filter() const;
    void setFilter(std::string text);
    std::string activeFilter(Pane pane) const;
    // Empties a pane's filter at once, dropping a waiting one; the selection
    // is the caller's. For a pane that changes folder.
    void clearFilter(Pane pane);

    // A pane's visible rows in listed order: names beginning with "." only
    // while ShowHiddenFiles is on, and only names holding the applied
    // filter. Valid until the pane's rows or filter change.
    const std::vector<FileRow>& rows(Pane pane);
    // The visible rows sorted for the table's column order, with a revision
    // that stays the same while neither they, the order nor FoldersFirst
    // changed.
    const ListingCache& listing(Pane pane, const std::vector<FileRowComparator>& order);

    // Counts requests to focus the toolbar's search field.
    std::int64_t requestSearchFocus() const { return requestSearchFocus_; }
    void setRequestSearchFocus(std::int64_t requests);
    const std::shared_ptr<const BrowserFocusRequest>& browserFocusRequest() const {
        return browserFocusRequest_;
    }
    void setBrowserFocusRequest(std::shared_ptr<const BrowserFocusRequest> request);
    // Ends the pending focus request with this id once its pane's table
    // looked at it: tookFocus makes the request's pane the focused one,
    // unless this workspace's window closed or is no longer the request's. A
    // request that is no longer pending changes nothing.
    void finishBrowserFocus(const Uuid& id, bool tookFocus);

    // Selection, inspector and status (WorkspaceSelection.cpp) ---------------
    // Worked out on every read from the focused pane's visible rows: a
    // selected row that is hidden counts for nothing.

    // The one selected row, when exactly one is selected and shown.
    std::optional<FileRow> focusedRow();
    // The selected rows that are shown, in visible order.
    std::vector<FileRow> inspectedRows();
    // "Contacting server…", "Not Connected" or "Connected · " and the protocol.
    std::string connectionSummary() const;
    // Shows the inspector for a selection made in the focused pane when the
    // root's AutoShowInspector is on; never hides it.
    void selectionDidChange(Pane pane);

    // Settings (WorkspaceSettings.cpp) ---------------------------------------
    // Every set stores the value and runs its change handler, also when the
    // value is unchanged; the handler writes the setting's key.

    bool showHidden() const { return showHidden_; }
    void setShowHidden(bool value);
    bool showRowColors() const { return showRowColors_; }
    void setShowRowColors(bool value);
    bool autoShowInspector() const { return autoShowInspector_; }
    void setAutoShowInspector(bool value);
    std::int64_t browserTextSize() const { return browserTextSize_; }
    void setBrowserTextSize(std::int64_t value);
    bool relativeDates() const { return relativeDates_; }
    void setRelativeDates(bool value);
    bool showItemCount() const { return showItemCount_; }
    void setShowItemCount(bool value);
    bool reviewUploads() const { return reviewUploads_; }
    void setReviewUploads(bool value);
    UploadBatch::ExistingFile defaultUploadPolicy() const { return defaultUploadPolicy_; }
    void setDefaultUploadPolicy(UploadBatch::ExistingFile value);
    UploadBatch::ExistingFolder defaultUploadFolderPolicy() const {
        return defaultUploadFolderPolicy_;
    }
    void setDefaultUploadFolderPolicy(UploadBatch::ExistingFolder value);
    DownloadFileCollision downloadFilePolicy() const { return downloadFilePolicy_; }
    void setDownloadFilePolicy(DownloadFileCollision value);
    DownloadFolderCollision downloadFolderPolicy() const { return downloadFolderPolicy_; }
    void setDownloadFolderPolicy(DownloadFolderCollision value);
    bool showLocalBrowser() const { return showLocalBrowser_; }
    void setShowLocalBrowser(bool value);
    bool foldersFirst() const { return foldersFirst_; }
    void setFoldersFirst(bool value);
    bool rememberFolder() const { return rememberFolder_; }
    void setRememberFolder(bool value);
    std::int64_t bandwidthKiB() const { return bandwidthKiB_; }
    void setBandwidthKiB(std::int64_t value);
    std::int64_t totalDownloadKiB() const { return totalDownloadKiB_; }
    void setTotalDownloadKiB(std::int64_t value);
    std::int64_t totalUploadKiB() const { return totalUploadKiB_; }
    void setTotalUploadKiB(std::int64_t value);
    std::int64_t parallelDownloads() const { return parallelDownloads_; }
    void setParallelDownloads(std::int64_t value);
    bool resumeTransfersOnLaunch() const { return resumeTransfersOnLaunch_; }
    void setResumeTransfersOnLaunch(bool value);
    std::int64_t completedTransferHistoryDays() const { return completedTransferHistoryDays_; }
    // 7, 30 or 90; any other value keeps the previous one (and writes it).
    void setCompletedTransferHistoryDays(std::int64_t value);
    std::int64_t perSiteLimit() const { return perSiteLimit_; }
    void setPerSiteLimit(std::int64_t value);
    TransferProtocol preferredProtocol() const { return preferredProtocol_; }
    void setPreferredProtocol(TransferProtocol value);
    bool defaultActiveFTP() const { return defaultActiveFTP_; }
    void setDefaultActiveFTP(bool value);
    std::int64_t connectSeconds() const { return connectSeconds_; }
    void setConnectSeconds(std::int64_t value);
    std::int64_t stallSeconds() const { return stallSeconds_; }
    void setStallSeconds(std::int64_t value);
    bool keepalive() const { return keepalive_; }
    void setKeepalive(bool value);
    bool reconnectAutomatically() const { return reconnectAutomatically_; }
    void setReconnectAutomatically(bool value);
    std::int64_t retryMaximum() const { return retryMaximum_; }
    void setRetryMaximum(std::int64_t value);

    // Hands the root's connect, stall and keep-alive settings to the transfer
    // engine; they apply to every transfer set up afterwards.
    void applyNetworkDefaults();
    // Hands the root's total limits to the transfer engine's pacing lanes.
    void applyTotalBandwidth();

    // Connection log (WorkspaceConnectionLog.cpp) ----------------------------

    // Records one event in the root's log; never fails.
    void log(ConnectionEvent::Action action, const Connection& connection,
             std::exception_ptr error = nullptr);
    const std::vector<ConnectionEvent>& events() const { return events_; }
    // The address last seen for a site number, else "Site " and the number.
    std::string eventSiteName(std::int64_t site) const;
    // Empties the root's log; the next new endpoint is site 1 again.
    void clearEvents();

    // Recent connections (WorkspaceRecents.cpp) ------------------------------

    // The new list, or the store's error with the list left as it was.
    using RecentChange = Completion<Outcome<std::vector<RecentEndpoint>>>;
    // Puts the connection first in the root's list, or clears the list for
    // none. Changes reach the store one after another in the order asked;
    // a failed one does not stop the next.
    RecentChange queueRecentChange(std::optional<Connection> remembering);
    const std::optional<RecentChange>& recentUpdateTask() const { return root().recentUpdateTask_; }

    // Remote browsing (WorkspaceRemoteListing.cpp) ----------------------------

    const std::vector<RemotePath>& remoteBack() const { return remoteBack_; }
    const std::vector<RemotePath>& remoteForward() const { return remoteForward_; }

    // Back, Forward and Enclosing Folder (WorkspaceNavigation.cpp) -------------

    // Back (negative), forward (positive) or the enclosing folder (zero) of a
    // pane that is not listing. The history moves once the new folder is
    // listed; a failed listing leaves it. During a connection attempt a
    // navigation only moves the focus; a local target outside the root is
    // never listed.
    bool canGo(Pane pane, int direction) const;
    void navigate(Pane pane, int direction);

    // Refresh and Go to Folder (WorkspaceGoToFolder.cpp) ------------------------

    // One open Go to Folder sheet, with what its pane showed when it opened.
    struct FolderRequest {
        Uuid id = Uuid::random();
        Pane pane = Pane::remote;
        // The location the sheet shows: "/" and the server path, or the local path.
        std::string current;
        // Local requests only.
        std::optional<std::string> localDirectory;
        std::optional<std::string> localRoot;
        // Server requests only.
        std::optional<RemotePath> remotePath;
        std::optional<TransferRecord::Endpoint> endpoint;

        friend bool operator==(const FolderRequest&, const FolderRequest&) = default;
    };

    // Lists the pane's folder again, history untouched. A local refresh asked
    // for while the local pane lists runs once that listing ends.
    void refresh(Pane pane);
    bool canRefreshFocusedPane() const;
    // Opens the sheet for a pane that shows a folder and is not listing;
    // nothing while a sheet is open. Drops a chooser still waiting for the
    // previous sheet.
    void beginGoToFolder(Pane pane);
    const std::optional<FolderRequest>& folderRequest() const { return folderRequest_; }
    // The sheet's binding clears it when the sheet closes.
    void setFolderRequest(std::optional<FolderRequest> request);
    // The request the last beginGoToFolder opened; none when it opened none.
    const std::optional<Uuid>& latestFolderRequestID() const { return latestFolderRequestID_; }
    // The sheet's Go: TervalaneError cancelled unless the request is the open
    // one and its pane still shows what it showed then; otherwise as below.
    void go(std::string_view text, const FolderRequest& request);
    // Opens a typed path, relative to the pane's folder unless absolute.
    // Server: RemotePath::resolving's errors; cancelled without a connection
    // or while listing. Local: unsafeLocalItem for control bytes, no folder or
    // a busy pane, and for a path through a link; localIO for what lstat
    // finds missing or not a folder. A local folder outside the root is
    // offered in the folder chooser: at once without a request, else once
    // the sheet closed (finishGoToFolder); cancelled when that cannot be.
    void go(std::string_view text, Pane pane, const std::optional<FolderRequest>& after);
    // The main window calls it once the sheet is gone: a folder outside the
    // root typed into it is offered in the chooser in a later turn, when the
    // workspace, its window and its local folder are still as they were.
    void finishGoToFolder();

    // Dropped folders (WorkspaceDroppedFolders.cpp) ----------------------------

    // Hover tests and drops on a pane's path control; true when the drop is
    // (or would be) taken. Local drops take an absolute path: inside the root
    // it is opened as Go to Folder opens it, outside it (or with no root) it
    // becomes the root, which the drop itself grants. A link, a path through
    // a link or a non-folder is refused.
    bool canNavigateDroppedLocalFolder(const std::string& path) const;
    bool navigateDroppedLocalFolder(const std::string& path);
    // One folder row dragged from a pane of this same server.
    bool canNavigateDroppedRemoteFolder(const PromisedSelection& selection) const;
    bool navigateDroppedRemoteFolder(const PromisedSelection& selection);

    // Local browsing (WorkspaceLocalListing.cpp) ------------------------------
    // Local paths are absolute and resolved, kept as the file system's bytes.

    // Whether the local root may change now: the window is open, the whole
    // family of workspaces is quiescent, and no local listing, folder chooser
    // or upload chooser runs.
    bool canChooseLocal() const;
    bool choosingLocalFolder() const { return choosingLocalFolder_; }
    void setChoosingLocalFolder(bool choosing);
    bool choosingUploadFiles() const { return choosingUploadFiles_; }
    void setChoosingUploadFiles(bool choosing);
    // Makes a chosen folder, with its links resolved, the local root and the
    // folder shown, once it was read. Throws TervalaneError cancelled, with
    // nothing changed, when a choice may not be made now, when chosen is not
    // absolute, when isCurrent answers false before or after the read, or when
    // a newer local listing overtook it; the read's error when the folder
    // cannot be read. Another root empties the local history. With the root's
    // RememberLocalFolder on, the folder is saved as the grant afterwards.
    QCoro::Task<void> useLocalFolder(std::string chosen, bool updatesFocusedPane,
                                     std::function<bool()> isCurrent = {});
    // The path the current root was chosen by, before its links were resolved.
    const std::optional<std::string>& localLease() const { return localLease_; }
    const std::vector<std::string>& localBack() const { return localBack_; }
    const std::vector<std::string>& localForward() const { return localForward_; }
    // Renewed by every local listing and folder choice.
    const Uuid& localGeneration() const { return localGeneration_; }
    // For tests: runs on the reading thread in the middle of every local
    // folder read of this workspace (see readLocalRows).
    void setLocalReadPause(LocalReadPause pause) { localReadPause_ = std::move(pause); }

    // Restoring the remembered folder (WorkspaceLocalRestore.cpp) -------------

    // Once per workspace, when its window starts: loads the saved local places
    // if no window did yet, then, while RememberLocalFolder is on, reopens the
    // remembered local root, unless a local folder was opened meanwhile or the
    // window closed. A grant that no longer proves its folder asks the user to
    // choose it again. The root's also removes the preview folders a crash left.
    QCoro::Task<void> restoreFolderOnce();

    // The local folder chooser (WorkspaceLocalChooser.cpp) --------------------

    // The dialog that asks for folders; a child uses the root's.
    // This window's folder dialog, else the root's.
    FolderChooser* folderChooser() const;
    void setFolderChooser(std::shared_ptr<FolderChooser> chooser) {
        folderChooser_ = std::move(chooser);
    }
    // Asks for a folder to make the local root, starting at start (none: the
    // local pane's folder). Nothing happens while the local folder may not
    // change or a sheet or modal window is open. For a navigation to a place,
    // the answer continues it; with restoring, the chosen folder must be that
    // place's own, whose grant it renews.
    struct LocalPlaceNavigation;
    void
    presentLocalFolderChooser(std::optional<std::string> start,
                              std::shared_ptr<const LocalPlaceNavigation> placeRequest = nullptr,
                              std::optional<SavedLocalPlace> restoring = std::nullopt);

    // Saved local places and common destinations (WorkspaceLocalPlaces.cpp,
    // WorkspaceLocalPlaceNavigation.cpp) -----------------------------------------
    // The list lives in the root and is mirrored into every child; the root's
    // localPlacesBusy lets one place operation run at a time across windows.

    // The one navigation to a place or common destination this workspace
    // runs, with what it started from.
    struct LocalPlaceNavigation {
        Uuid id = Uuid::random();
        Uuid generation;
        Uuid sessionGeneration;
        std::optional<std::string> root;
        std::optional<std::string> directory;
        std::shared_ptr<const BrowserFocusRequest> focus;
        QPointer<WorkspaceWindow> window;
    };
    const std::shared_ptr<const LocalPlaceNavigation>& localPlaceNavigation() const {
        return localPlaceNavigation_;
    }
    bool canOpenLocalPlace() const;
    bool canSaveCurrentLocalPlace() const;
    // Moves the keyboard focus into a pane's table, showing the local pane first.
    void focusBrowser(Pane pane);
    // Loads the root's list from the store, unless a place operation runs.
    void reloadSavedLocalPlaces();
    void saveCurrentLocalPlace();
    void removeSavedLocalPlace(const SavedLocalPlace& place);
    // Shows the place's folder: in place when it lies inside the root, else
    // as the new root; a place whose access was lost asks for its folder again.
    void openSavedLocalPlace(const SavedLocalPlace& place);
    // Home, its Desktop or its Downloads (the XDG user folders when they lie
    // in home): in place inside the root when reached without a link, else
    // through the chooser.
    void openCommonLocalDestination(CommonLocalDestination destination);
    // Where the home folder comes from: the user database unless a test
    // gives its own. Runs on the listing threads.
    void setHomeFolderLookup(std::function<std::string()> lookup) {
        homeFolderLookup_ = std::move(lookup);
    }

    // Linked browsing (WorkspaceLinkedBrowsing.cpp) ----------------------------

    // While on, a folder opened in one pane opens the folder at the same path
    // relative to the linked roots in the other; it stops by itself when that
    // cannot be done (with a message) or the user leaves the roots (silently).
    bool browsingLinked() const { return linkedRoots_.has_value(); }
    // Off; or on from a connected workspace showing a local folder whose panes
    // are not listing.
    void toggleLinkedBrowsing();

    // Connecting (WorkspaceConnecting.cpp) -------------------------------------

    // Starts an attempt to make the connection this workspace's session,
    // listing start (none: the login folder) first. The completion gets the
    // refusal (TervalaneError cancelled during another attempt,
    // ConnectionAvailabilityError), the listing's failure, cancelled when the
    // attempt is withdrawn, or nullptr once the session is committed.
    void connect(Connection connection, std::optional<RemotePath> start,
                 ConnectionAttempt::Completion completion);
    bool connecting() const { return connectionAttempt_ != nullptr; }
    void cancelConnecting();
    // Whether quitting, a new connection or a window release may go ahead:
    // the root and every child run no transfer or queue work.
    bool quiescent() const;
    // The server whose key the trusted-servers window shows for this window;
    // StoreFailure sshTrustChanged while that server is being forgotten.
    void beginSSHReview(const SSHHost& host);
    const std::optional<SSHHost>& reviewingSSHHost() const { return reviewingSSHHost_; }
    void setReviewingSSHHost(std::optional<SSHHost> host);
    // Trusts the key for the host, then reloads the root's trusted servers.
    QCoro::Task<void> rememberSSHKey(SSHHostKey key, SSHHost host);

    // Server sessions (WorkspaceSessions.cpp) ----------------------------------

    const std::vector<ParkedSession>& otherSessions() const { return otherSessions_; }
    const Uuid& activeSessionID() const { return activeSessionID_; }
    // Renewed whenever the active session changes; work started for one
    // session gives up when it differs.
    const Uuid& sessionGeneration() const { return sessionGeneration_; }
    bool wantsAdditionalSession() const { return wantsAdditionalSession_; }
    void setWantsAdditionalSession(bool wants) { wantsAdditionalSession_ = wants; }
    // Opens the connect sheet for one more session, or reports the limit.
    void beginAdditionalSession();
    void switchSession(const ParkedSession& session);
    void closeOtherSession(const ParkedSession& session);
    // Ends the active session; parked ones stay.
    void disconnect();
    // Sessions counted against the limit of 8: one per workspace and one per
    // parked session, over the root and every child.
    std::int64_t reservedSessions() const;
    // Runs no transfer or queue work.
    bool workspaceIdle() const;
    // Not idle, or a pane is listing.
    bool localWorkPending() const;
    // On the root: frees the children whose window closed and whose work ended.
    void releaseClosedWorkspaces();
    // The connect sheet's starting values, which an additional session clears.
    const std::optional<RecentEndpoint>& recentDraft() const { return recentDraft_; }
    void setRecentDraft(std::optional<RecentEndpoint> draft) { recentDraft_ = std::move(draft); }
    const std::optional<SavedSite>& selectedSite() const { return selectedSite_; }
    void setSelectedSite(std::optional<SavedSite> site) { selectedSite_ = std::move(site); }
    bool saveNewSite() const { return saveNewSite_; }
    void setSaveNewSite(bool save) { saveNewSite_ = save; }
    bool autoConnectSavedSite() const { return autoConnectSavedSite_; }
    void setAutoConnectSavedSite(bool connect) { autoConnectSavedSite_ = connect; }

    // Trusted servers and saved sites (WorkspaceTrustedServers.cpp) ------------

    const std::vector<SavedSite>& sites() const { return sites_; }
    void setSites(std::vector<SavedSite> sites);
    const std::vector<TrustedSSHServer>& trustedServers() const { return trustedServers_; }
    void setTrustedServers(std::vector<TrustedSSHServer> servers);
    const std::optional<SSHHost>& selectedTrustedSSHHost() const { return selectedTrustedSSHHost_; }
    void setSelectedTrustedSSHHost(std::optional<SSHHost> host);
    // Removes the server's trusted key, and the pins and saved passwords of
    // its SFTP sites, unless a window, parked session, transfer or running
    // operation uses it (StoreFailure sshServerInUse); works on the root.
    QCoro::Task<void> forgetSSHServer(TrustedSSHServer server);
    const std::unordered_set<SSHHost>& forgettingSSHHosts() const {
        return root().forgettingSSHHosts_;
    }

    // Row commands (WorkspaceRowCommands.cpp) ---------------------------------
    // Each acts only on a row its pane shows now, and refuses silently when
    // the pane is busy, the session is missing or the window is closed.

    // A shown folder (or, from a names-only listing, an unknown server entry)
    // to list, a server file the queue can take, or a local file to hand to
    // its application; never a link.
    bool canOpen(const FileRow& row, Pane pane);
    void open(const FileRow& row, Pane pane);
    // Hands a Get Info request for the row to the presenter, while the
    // window is open and visible.
    void showInfo(const FileRow& row, Pane pane);
    // Puts the row's path on the clipboard, or with address its server
    // address; a local row has no address, so nothing is copied then.
    void copyLocation(const FileRow& row, Pane pane, bool address);
    // The row's local path while it still is the item that was listed, inside
    // the root and reached through no link; otherwise none, and when the item
    // changed or vanished the changed-item text is the error.
    std::optional<std::string> authorizedLocalItem(const FileRow& row);
    void setTextClipboard(std::shared_ptr<TextClipboard> clipboard) {
        textClipboard_ = std::move(clipboard);
    }
    void setFileInfoPresenter(std::shared_ptr<FileInfoPresenter> presenter) {
        fileInfoPresenter_ = std::move(presenter);
    }

    // Preview (WorkspacePreview.cpp) -------------------------------------------
    // One preview at a time: a local file in place, a server file of known
    // size up to 512 MiB downloaded first into a private folder that lives as
    // long as the preview shows it. The model only publishes the path; it
    // never hands a preview copy to another program.

    static constexpr std::int64_t previewSizeLimit = 536'870'912;
    void preview(const FileRow& row, Pane pane);
    // The file the Preview window shows. Moving away from a file of the
    // current preview folder (to none or another file) deletes that folder.
    const std::optional<std::string>& previewURL() const { return previewURL_; }
    void setPreviewURL(std::optional<std::string> url);
    // The running server preview's token; cancelling it ends the preview
    // silently.
    const std::shared_ptr<CancellationToken>& previewToken() const { return previewToken_; }
    // For tests: where preview folders are made instead of the cache folder.
    void setPreviewParent(std::string folder) { previewParent_ = std::move(folder); }

    // Remote edits (WorkspaceRemoteEdits.cpp, WorkspaceRemoteEditing.cpp) -----
    // Every window lists every working copy of kind "edit"; operations on one
    // check the server account themselves.

    const std::vector<RemoteEdit>& edits() const { return edits_; }
    const std::optional<Uuid>& selectedRemoteEditID() const { return selectedRemoteEditID_; }
    void setSelectedRemoteEditID(std::optional<Uuid> id);
    const std::map<Uuid, RemoteEditPresentation>& remoteEditPresentations() const {
        return remoteEditPresentations_;
    }
    // Rebuilds the list and the reviews from the store. A newer load
    // supersedes this one, which then ends quietly and publishes nothing;
    // an unchanged list publishes nothing either. Throws the store's, the
    // decoding's or invalidRecord only while its result is still wanted.
    QCoro::Task<> loadEdits();
    // The presentation of exactly this saved state of the record; none when
    // the list was loaded for another state.
    std::optional<RemoteEditPresentation> presentation(const RemoteEdit& edit) const;
    // Opens the copy's Working file in the editor once it is still a plain
    // file, isCurrent still answers true and the stored record still has
    // edit's saved state. Shows nothing itself; every failure is thrown.
    QCoro::Task<> openEditor(RemoteEdit edit, EditorLaunch launch, std::function<bool()> isCurrent);
    // Edit (the preferred editor) or Edit With… (a picked one) on a plain
    // server file of the folder shown: opens a working copy, lists it, runs
    // showWorkingCopies and opens the editor. Every outcome shows in the
    // workspace's state.
    void editRemote(const FileRow& row, bool usingPreferredEditor,
                    std::function<void()> showWorkingCopies);
    // Publishes a reviewed copy from a workspace on its own server account,
    // then reloads the list and refreshes both panes; each failure's text
    // goes to onFailure.
    void publishEdit(const RemoteEdit& edit, std::optional<std::string> as,
                     std::function<void(const std::string&)> onFailure);
    // Shows the window's application picker for Edit With… on a file of
    // this name; without one no picker is shown.
    using EditorPickerPresenter =
        std::function<void(WorkspaceWindow* window, const std::string& title,
                           const std::string& fileName, EditorPicker::Completion completion)>;
    void setEditorPickerPresenter(EditorPickerPresenter presenter) {
        editorPickerPresenter_ = std::move(presenter);
    }

    // Transfer dispatch (WorkspaceTransferDispatch.cpp) ----------------------

    // Whether the rows can be queued for download now; never before the
    // launch restore opened the queue.
    bool canDownload(const std::vector<FileRow>& rows);
    // Download requests (WorkspaceDownloadRequests.cpp) ----------------------

    // The Download command on the selected remote rows: false also while a
    // selected row is hidden by the pane's filter.
    bool canDownload();
    void enqueueDownloads();
    // Queues the rows into the local folder through receiveRemoteDrag; without
    // one it first asks for a folder (dropped when the window shows a sheet),
    // and a workspace that changed meanwhile ends in error().
    void enqueueDownloads(const std::vector<FileRow>& rows);

    // Server items dropped on a local folder (WorkspaceRemoteDrops.cpp) ------

    // Whether a drop on folder (an absolute path) would be taken: the window
    // open, the queue restored, no local listing, preparation, file operation
    // or upload, 1 to 100,000 entries, no link or entry of unknown kind from a
    // full listing, and folder inside the local root without passing through
    // a symbolic link.
    bool canReceiveRemoteDrag(const PromisedSelection& selection, const std::string& folder) const;
    // Starts the download preparation behind a "Preparing" notice and returns
    // true; a refused drop sets error() and returns false. The preparation
    // plans the selection off the main thread, admits each saved record in
    // turn, settles the notice, refreshes the local panes and runs pump().
    bool receiveRemoteDrag(const PromisedSelection& selection, const std::string& folder);
    // The running preparation of this workspace; stopping it means setting
    // cancelledByUser and cancelling its token.
    const std::shared_ptr<TransferPreparation>& downloadPreparation() const {
        return downloadPreparation_;
    }

    // Server rows dragged to the file manager (WorkspaceFinderDownloads.cpp).

    // Queues the request in the root's file-manager scheduler, or refuses it
    // at once with a FinderDownloadRefusal naming the reason.
    void enqueueFinderDownload(std::shared_ptr<FinderDownloadRequest> request);

    // Drops from outside the panes (WorkspaceDrops.cpp, WorkspaceDropStaging.cpp)

    // The one door for local items from outside: items (absolute paths; any
    // other text stands for a URL that is not a file's) and the promises of
    // a drag, dropped or pasted on pane, on target when that is a folder row
    // under the drop. True when taken: one folder opens as the local root of
    // a pane without one, everything else is staged in the background, into
    // the local folder or for the upload review; a refusal may set error().
    bool receiveDrop(const std::vector<std::string>& items,
                     const std::vector<std::shared_ptr<PromiseReceiver>>& promises, Pane pane,
                     const std::optional<FileRow>& target);
    // Forgets the pending drop and removes its staging folder.
    void discardDrop();
    // Admits one remote paste with a transfer token, setting changingFiles,
    // or none while the family is busy, offline, asleep, paused or restoring.
    std::shared_ptr<CancellationToken> admitPromise();
    const std::shared_ptr<CancellationToken>& promiseToken() const { return promiseToken_; }
    // The admitted paste has ended: clears the token and changingFiles while
    // the workspace still holds that token, then runs the dispatcher.
    void endPromise(const std::shared_ptr<CancellationToken>& token);
    // How long a promising program may stay silent before its outstanding
    // files count as failed.
    static constexpr std::chrono::seconds promiseDeliveryDeadline{120};

    // Filename-conflict review (WorkspaceConflictReview.cpp) -----------------

    // The download whose review this workspace's window shows; none hides it.
    const std::optional<DownloadJob>& conflictJob() const { return conflictJob_; }
    void setConflictJob(std::optional<DownloadJob> job);
    // One answer to a review shown in presenter's window, called on any
    // workspace (the root applies it): skip, else replacement under its
    // rule, else keep both (no name) or rename. An outdated review only sets
    // presenter's error. The new record is saved, the row follows, and with
    // account on the record's server the download is admitted again.
    void resolveConflictReview(const DownloadJob& job, std::optional<std::string> name, bool skip,
                               std::optional<FileReplacementRule> replacement,
                               std::optional<Connection> account, WorkspaceModel& presenter);
    // Starts queued transfers within the parallel and per-server limits, in
    // fair turns between server accounts and file-manager downloads; the
    // root's only, a child hands the call on. Never waits, never fails.
    void pump();
    // ParallelDownloads clamped to 1…8: downloads, uploads and file-manager
    // downloads running at once.
    std::int64_t downloadLimit() const;
    // A transfer's token, capped at the root's BandwidthKiB (0 or less: none).
    std::shared_ptr<CancellationToken> transferCancellation() const;
    // The root's file-manager download scheduler, made on first use.
    FinderDownloadScheduler& finderScheduler();
    // The root's sessions left by finished downloads for the next ones.
    KeptSessions& keptSessions();
    const std::map<Uuid, DownloadWorker>& workers() const { return root().workers_; }
    // Asks a running download to end paused or cancelled: a cancel is never
    // turned back into a pause, and the token is cancelled either way; its
    // run saves the end. Nothing happens without a running download.
    void requestDownloadStop(const Uuid& id, TransferRecord::State state);

    // Stopping and resuming one download (WorkspaceDownloadStops.cpp,
    // WorkspaceDownloadResume.cpp) -------------------------------------------

    // Pauses or cancels one download, keeping its partial: a running one
    // through its run, a waiting one at once in its row and then in the
    // store. Only a cancel overtakes a stop still being written.
    void stopDownload(const Uuid& id, bool pause);
    // A stopped or failed row without an open name conflict, idle, on this
    // workspace's session.
    bool canRetryDownload(const DownloadJob& job) const;
    // Puts the row back into the queue on this workspace's session.
    void retryDownload(const DownloadJob& job);
    // Admits the row again on connection, unless its entry's revision is no
    // longer expected or it runs, is being saved or has a write in flight;
    // failures end in error().
    QCoro::Task<> resumeDownload(Uuid id, Connection connection,
                                 std::optional<QueueResumeBinding> binding, Uuid expected);
    // Drops a finished notice; one still preparing stays.
    void removeDownloadPreparationNotice(const Uuid& id);
    // Discarding a stopped download's partial (WorkspacePartialDiscard.cpp).

    // The confirmation this workspace's window is asked to show; its answer
    // comes back through answerPartialDiscard.
    struct PartialDiscardRequest {
        Uuid id = Uuid::random();
        // The row as it was when the alert opened.
        DownloadJob job;
        std::string message;
        std::string informative;
    };
    const std::optional<PartialDiscardRequest>& partialDiscardRequest() const {
        return partialDiscardRequest_;
    }
    // Asks this workspace's window to confirm removing the partial of a
    // paused, cancelled or failed row without a commit pending, while no
    // transfer of the family runs or is written; one alert per download.
    void reviewPartialDiscard(const DownloadJob& job);
    // The alert's answer: discard true removes the partial (the row must
    // still be as reviewed), false only closes the request.
    void answerPartialDiscard(const Uuid& requestID, bool discard);

    // Pausing and resuming the queue (WorkspaceQueuePause.cpp).

    // Asks every running download to end in end; a cancel always wins.
    void stopWorkers(TransferRecord::State end);
    // Pauses the whole family's queue at once and stores the manual pause;
    // a child hands it to the root.
    void pauseTransfers();
    // Clears the stored pause, then resumes the paused downloads that can
    // run on connectedTo (with binding), and unless downloadsOnly those
    // holding their own connection, one after the other. A later pause or
    // resume stops the walk at its next step.
    void resumeQueue(std::optional<Connection> connectedTo,
                     std::optional<QueueResumeBinding> binding, bool downloadsOnly);
    // A paused or failed row, idle and without an open name conflict, whose
    // server account is connection's.
    bool canResumeSiteDownload(const DownloadJob& job, const Connection& connection) const;
    std::int64_t queueResumeRequests() const { return root().queueResumeRequests_; }
    // Stop writes in flight by download.
    const std::map<Uuid, std::int64_t>& stopWrites() const { return root().stopWrites_; }
    bool savingQueueRow(const Uuid& id) const { return root().savingQueueRows_.contains(id); }

    // Retries and per-server slots (WorkspaceRetries.cpp) --------------------

    // Whether one more transfer may start to host: PerSiteLimit clamped to
    // 1…8, or 1 for a host that answered 421; hosts compare lower-cased
    // without dots at either end.
    bool hasServerSlot(std::string_view host) const;
    // Arms the automatic retry of a failed transfer and returns its delay in
    // seconds, or none when no retry follows.
    std::optional<std::int64_t> scheduleRetry(const Uuid& id, const Connection& account,
                                              const std::exception_ptr& error);
    void pauseRetry(const Uuid& id, bool preserveIntent);
    bool retryArmed(const Uuid& id) const { return root().retryTasks_.contains(id); }
    std::int64_t retryAttempts(const Uuid& id) const;
    const std::set<std::string>& limitedHosts() const { return root().limitedHosts_; }

    // Queue restore at launch (WorkspaceQueueRestore.cpp) --------------------

    // Reads the saved transfers into the lists, once per run on the root;
    // a child waits for the root's. Until it has finished, journalReady() is
    // false and nothing is dispatched or admitted. A failure shows the
    // restore's text and lets a later window try again.
    QCoro::Task<> restoreQueue();
    bool journalReady() const { return root().journalReady_; }
    // Renewed by a queue pause, resume or the pause before quitting, which
    // makes a restore in progress give up resuming.
    const Uuid& launchQueueGeneration() const { return root().launchQueueGeneration_; }
    bool restoringLaunchQueue() const { return root().restoringLaunchQueue_; }
    // Transfers the launch restore requeued by itself; their folder is
    // checked again before they start.
    const std::unordered_set<TransferQueueID>& automaticQueueItems() const {
        return root().automaticQueueItems_;
    }
    // Uploads admitted and waiting for the dispatcher, with their connection.
    const std::map<Uuid, Connection>& waitingUploads() const { return root().waitingUploads_; }

    // Queue bindings (WorkspaceQueueBindings.cpp) ----------------------------

    // After this workspace signed in to a saved site with password: keeps
    // the site's binding for the session, so transfers started in it can be
    // resumed from the site at a later launch. Dropped when the session,
    // its attempt or its connection changed meanwhile; shows nothing. The
    // password reaches the store call only and is wiped afterwards.
    QCoro::Task<> registerQueueConnection(Connection connection, SavedSite site,
                                          SecretText password, Uuid sessionID,
                                          Uuid sessionGeneration);
    // The binding to store with a transfer admitted for account: the active
    // session's, when account is that session's connection.
    std::optional<QueueResumeBinding> queueBinding(const Connection& account) const;

    // Admitting a planned download (WorkspaceDownloadAdmission.cpp) ----------

    // Puts a record the planner saved into the queue and appends its row to
    // the root's jobs; a stop of the preparation meanwhile cancels it. Never
    // throws: failures end in the record, the row, the error text and a
    // paused queue. Called by download preparations and the folder sync.
    QCoro::Task<> didAdmit(TransferRecord record, Connection connection,
                           std::shared_ptr<TransferPreparation> preparation);
    // The same for several records of one connection, in their order: the
    // queue takes them in one store write per run of records that all ask to
    // run or all do not, and the rows are appended together.
    QCoro::Task<> didAdmit(std::vector<TransferRecord> records, Connection connection,
                           std::shared_ptr<TransferPreparation> preparation);

    // Queue priority and order (WorkspaceQueuePriority.cpp) -----------------

    // The priority of the transfer's entry in the shared queue; normal
    // without an entry.
    TransferQueuePriority queuePriority(const TransferQueueID& id) const;
    // The order number of that entry; the largest 64-bit value without one.
    std::int64_t queueOrder(const TransferQueueID& id) const;
    // The queue's half of whether a transfer may be moved or re-prioritised:
    // the queue was restored, no reorder runs, no write for it is pending, it
    // is not being saved, and its entry exists, neither completed nor
    // cancelled.
    bool hasReorderableMetadata(const TransferQueueID& id) const;
    // That, and a waiting row: a queued or paused download without a worker,
    // or a "Queued" or "Paused" upload batch with a plan that does not run.
    bool canReorderTransfer(const TransferQueueID& id) const;
    // The reorderable transfers, downloads first, stably sorted by priority
    // (higher first), order and the ID's text.
    std::vector<TransferQueueItem> pendingQueueItems() const;
    // Whether the move changes something: before another reorderable
    // transfer of the same priority, or (none) to the end of its group when
    // it is not last already.
    bool canMovePendingTransfer(const TransferQueueID& id,
                                const std::optional<TransferQueueID>& before) const;
    // Writes the transfer's priority group in its new sequence later, each
    // member checked again first; a refused write hides the transfers
    // popover and becomes the error. A child hands these to its owner.
    void movePendingTransfer(const TransferQueueID& id,
                             const std::optional<TransferQueueID>& before);
    // One place up (negative) or down (positive) within the priority group;
    // only the sign counts.
    void movePendingTransfer(const TransferQueueID& id, int offset);
    // Like a move; an unchanged priority writes nothing.
    void setPendingPriority(const TransferQueueID& id, TransferQueuePriority priority);

    // Queue control (WorkspaceQueueControl.cpp) --------------------------------
    // The transfers popover's, toolbar's and menu's commands; each works on
    // the owner of the transfer lists and checks again before it acts.

    // Pauses the running queue, else resumes it on this workspace's session.
    void togglePause();
    // Resumes the paused downloads of account (none: this workspace's);
    // without any, the reconnect text is the error.
    void resumeDownloads(const std::optional<Connection>& account = std::nullopt);
    // Cancels the running downloads and file-manager downloads; the
    // cancelled intents are on their way before any token is cancelled.
    // Uploads are left alone.
    void cancelActive();
    // Cancels the download preparations of the family, the queued
    // file-manager downloads and every queued or paused download row.
    void cancelQueued();
    bool canCancelQueuedDownloads() const;
    // Stops the upload preparations of the family, then cancels every
    // "Queued" or "Paused" batch through cancelUploadRow.
    void cancelQueuedUploads();
    // An upload preparation of the family not stopped yet, or a "Queued" or
    // "Paused" batch that is not being saved.
    bool canCancelQueuedUploads() const;

    // Folder sync (WorkspaceFolderSync.cpp) -----------------------------------

    // The Compare Folders window's confirmation: queues the chosen action of
    // each reviewed path (absent counts as skip) once both folders, captured
    // again, equal the review. Refused with the changed-workspace text unless
    // the family is quiescent, no pane lists, the workspace still shows the
    // review's folders and connection and the queue was restored. Returns at
    // once; a failure of the run ends in error(), a cancel in nothing; what
    // was queued before a failure stays queued.
    void applySync(SyncReview review, std::unordered_map<RemotePath, FolderSyncAction> actions);
    // The running sync's token; sleep, a lost network and quitting cancel it.
    const std::shared_ptr<CancellationToken>& preparingToken() const { return preparingToken_; }
    enum class FolderSyncStep { recapturing, admitted, batchWritten };
    using FolderSyncPause = std::function<void(FolderSyncStep)>;
    // For tests: runs at those steps of every later sync of this workspace:
    // on the planning thread as the re-capture starts, on the main thread
    // after each admission and between an upload batch's write and its
    // queue entry.
    void setFolderSyncPause(FolderSyncPause pause) { folderSyncPause_ = std::move(pause); }

    // Clearing finished rows (WorkspaceClearFinished.cpp) ---------------------

    // Drops finished file-manager rows and preparation notices, then removes
    // completed downloads, cancelled ones without a kept partial, and
    // finished upload batches without a plan or recovery from the store and
    // the lists, batches first, one at a time; the first failure stops it and
    // becomes the error. Rows being saved or written are skipped; the chosen
    // rows stay frozen until it ends, then the dispatcher runs.
    void clearFinished();

    // Transfer diagnostics export (WorkspaceDiagnosticsExport.cpp) ------------

    // The save panel this workspace's window is asked to show; its answer
    // comes back through answerDiagnosticsSave.
    struct DiagnosticsSaveRequest {
        Uuid id = Uuid::random();
        std::string proposedName;
        std::string message;
    };
    const std::optional<DiagnosticsSaveRequest>& diagnosticsSaveRequest() const {
        return diagnosticsSaveRequest_;
    }
    // Counts this workspace's transfers into an anonymous diagnostics file
    // and asks for where to save it, unless an export runs, the window
    // closed, is hidden or shows a sheet.
    void exportDiagnostics();
    // The panel's answer: the chosen file, none when cancelled. The file is
    // replaced in one step off the main thread; a failure becomes the error.
    void answerDiagnosticsSave(const Uuid& requestID, std::optional<std::string> path);
    // From the panel's request until its write ended or was abandoned.
    bool exportingDiagnostics() const { return exportingDiagnostics_; }

    // Completed-transfer history (WorkspaceTransferHistory.cpp) --------------

    // Drops completed transfers older than the history setting or beyond the
    // newest 10,000 from the store, the queue mirror and the lists, then
    // pumps; one trim at a time, after every queue write asked for before.
    void trimTransferHistory();
    // After a download completed and its entry was read back: the trim only
    // when the mirrored entries show something could go, so a long queue
    // does not read every record after each file.
    void trimTransferHistoryIfDue();
    bool trimmingHistory() const { return root().trimmingHistory_; }
    static constexpr int historyLimit = 10'000;

    // Network and sleep monitoring (WorkspaceMonitoring.cpp,
    // WorkspaceAvailability.cpp) ------------------------------------------------
    // Every workspace watches for itself from when its window first shows:
    // each sleep, wake and path report reaches it in a later main-thread turn,
    // and a change of sleeping or online stops or resumes its transfers.

    // Starts watching once; later calls subscribe nothing more.
    void startMonitoring();
    bool watching() const { return watching_; }
    // Between a sleep report and the next wake report.
    bool sleeping() const { return sleeping_; }
    // Where reports come from, given before startMonitoring: the process's
    // logind and netlink watchers unless a test gives its own.
    void setMonitoringSources(SleepWatcher* sleep, NetworkPathWatcher* network);
    // Downloads stopped by sleep or a lost network, by record id, with the
    // connection each ran on; queued again once the workspace is available.
    const std::map<Uuid, Connection>& interrupted() const { return interrupted_; }

    // Child workspaces and auxiliary windows (WorkspaceChildWindows.cpp) ------

    // A child of the root for a new window, or a tab attached to this
    // workspace's window; its windowID, or none with the session-limit text
    // as this workspace's error once 8 sessions are reserved.
    std::optional<Uuid> newWorkspace(bool tab);
    // Records this workspace (the root, once this window closed) as the one
    // the kind's window shows.
    void prepareAuxiliaryWindow(AuxiliaryWindow kind);
    // The workspace the kind's window shows: the recorded one, the root when
    // none is; none once the recorded child's window closed or it was
    // released, when the window shows that its workspace is gone.
    WorkspaceModel* workspaceForAuxiliaryWindow(AuxiliaryWindow kind);

    // Quitting (WorkspaceQuitting.cpp) ----------------------------------------
    // The quit protocol asks hasPendingWork on the root, calls pauseForQuit
    // on it and polls readyToTerminate.

    // Transfers running or queued, or work of this workspace or one of its
    // children in progress.
    bool hasPendingWork() const;
    // Stops everything of this workspace and its children, children first,
    // and disconnects; afterwards nothing new starts.
    void pauseForQuit();
    // No workspace of the family has work in progress any more.
    bool readyToTerminate() const;
    bool shuttingDown() const { return shuttingDown_; }

    // Transfer counts (WorkspaceTransferSummary.cpp, the closing ones in
    // WorkspaceTransferControl.cpp) --------------------------------------------

    // The root's running downloads of both kinds and uploads "Uploading".
    std::int64_t activeCount() const;
    // The root's queued downloads of both kinds and uploads "Queued".
    std::int64_t queuedCount() const;
    // This workspace's queued download rows and queued file-manager downloads
    // (a child mirrors its owner's lists, so the family agrees).
    std::int64_t queuedDownloadCount() const;
    // Asked before a workspace window closes: anything running, queued or
    // being prepared, a file operation or an upload.
    bool hasPendingWorkOnClose() const;
    // Queue summary (WorkspaceTransferSummary.cpp), worked out on every read
    // from the root's lists.
    std::int64_t activeDownloadCount() const;
    std::int64_t reviewCount() const;
    // The root or one of its children is preparing transfers.
    bool isPreparingTransfers() const;
    // This workspace is preparing an upload, or the family has one running
    // or being prepared.
    bool hasActiveUploads() const;
    // The transfers button's one-line status.
    std::string transferSummary() const;
    // File commands (WorkspaceFileRequests.cpp) --------------------------------
    // One file-changing operation at a time per workspace: it publishes its
    // token and sets changingFiles while it runs.

    // Whether any file command may be offered in the pane now: the window is
    // open, the whole family idle, no file operation, listing or chooser
    // runs, and the pane has its connection or local folder.
    bool canChangeFiles(Pane pane);
    // 1 to 100,000 distinct rows, each equal to a shown row that can be acted
    // on (a known kind; a server entry not from a names-only listing, or a
    // local path with its identity), while no request is published. Also the
    // test for starting an inline rename.
    bool canDelete(const std::vector<FileRow>& rows, Pane pane);
    // Publishes a request for the command, or nothing when it may not be
    // given now; the deletion commands go to requestDeletion.
    void request(BrowserCommand kind, Pane pane, const std::optional<FileRow>& row,
                 const std::vector<RemoteEntry>& permissionItems = {});
    void requestDeletion(const std::vector<FileRow>& rows, Pane pane);
    // Whether the request still describes what the workspace shows: the same
    // server account and folder, or the same local folder, and its rows still
    // listed unchanged.
    bool fileRequestMatchesWorkspace(const BrowserRequest& request) const;
    const std::shared_ptr<const BrowserRequest>& fileRequest() const { return fileRequest_; }
    // The sheet's binding clears it when the sheet closes.
    void setFileRequest(std::shared_ptr<const BrowserRequest> request);
    const std::shared_ptr<CancellationToken>& fileOperationToken() const {
        return fileOperationToken_;
    }
    // Starts (running) or ends a file-changing operation with its token. The
    // end clears token and changingFiles only while the workspace still holds
    // that token, and says whether it did.
    bool markFileOperation(const std::shared_ptr<CancellationToken>& token, bool running);
    // The end of a file-changing operation's worker: its failure shown unless
    // it is the cancel that was asked for, the operation ended, both panes
    // listed again and the queue pumped.
    void finishFileOperation(const std::shared_ptr<CancellationToken>& token,
                             const std::exception_ptr& failure);

    // Applying file operations (WorkspaceFileApply.cpp) ------------------------

    // Runs a confirmed request on a worker under a token of its own, unless it
    // may not run now or no longer matches (then the stale text is the error,
    // nothing changes). value: the typed name or server Move To path;
    // destination: a local Move To's folder; removals: the reviewed plans of
    // the server folders to delete, by row id. When it ends, a failure's text
    // is the error (none for a cancel asked for), the mark is cleared, both
    // panes are listed again and the dispatcher runs.
    void apply(const BrowserRequest& request, std::string value,
               std::optional<std::string> destination,
               std::map<std::string, RemoteRemoval> removals);
    // The browser table's inline rename of its request's row: an unchanged
    // name does nothing; a changed row or a bad name its text; else apply.
    void renameInline(const BrowserRequest& request, const std::string& newName);

    // Server-side paste (WorkspaceRemotePaste.cpp) -----------------------------

    // Copies a server selection into the current server folder, or into the
    // target folder row of its listing, by way of this computer: the items are
    // fetched into a new drop inbox on a worker under a file-operation token,
    // then handed to the upload review as the pending drop. False, with
    // nothing changed or shown, when it may not start: the window closed, a
    // pane busy, 0 or more than 100,000 entries or any that is neither file
    // nor folder, another server account, a target that is no shown folder,
    // or admission refused. A stop, a closed window or a session that changed
    // meanwhile removes the inbox; only a failure not asked for is the error.
    bool prepareRemotePaste(const PromisedSelection& selection,
                            const std::optional<RemoteEntry>& target);

    // Permissions (WorkspacePermissions.cpp) -----------------------------------

    // Changes the modes of a reviewed plan on a worker under a token of its
    // own, unless the family is busy or a file operation runs (then nothing
    // at all). Success says nothing; a failure's text is the error (none for
    // a cancel asked for); then the mark is cleared, both panes are listed
    // again and the dispatcher runs.
    void applyPermissions(const RemotePermissionPlan& plan, const RemoteMode::Edit& edit,
                          const Connection& connection);

    // Uploads (WorkspaceUploadCommands.cpp, WorkspaceUploadAdmission.cpp,
    // WorkspaceUploadProgress.cpp) --------------------------------------------
    // The transfer settings are read on the root; the sheet flag, the
    // selections, the pending drop and the preparation are this workspace's.

    // Items from the file manager waiting for the upload review.
    const std::optional<FinderDrop>& pendingDrop() const { return pendingDrop_; }
    void setPendingDrop(std::optional<FinderDrop> drop);
    // The upload review sheet is wanted; its dismissal clears it.
    bool showUpload() const { return showUpload_; }
    void setShowUpload(bool show);
    // An upload into the current server folder may start now: of the
    // pending drop when it fits the session, else of a local selection of
    // shown files and folders only.
    bool canUpload();
    // The Upload command's enabling.
    bool canBeginUpload();
    // The Upload command: the review of what is ready to go, else the
    // chooser for local files and folders.
    void beginUpload();
    // Shows the review sheet, or uploads at once on SFTP when no review is
    // wanted and the root's rule never replaces; a stale drop still gets
    // the sheet, which says so.
    void presentUpload();
    // Starts preparing one batch of the pending drop (into its folder) or of
    // the local selection (into the current folder), or into a new folder
    // into inside it; returns at once and changes nothing unless canUpload.
    void uploadSelected(std::optional<std::string> into, UploadBatch::ExistingFile policy,
                        std::optional<std::string> singleName,
                        UploadBatch::ExistingFolder folderPolicy);
    const std::shared_ptr<TransferPreparation>& uploadPreparation() const {
        return uploadPreparation_;
    }
    // Puts a stored batch into the queue, or cancels it before it starts when
    // the user stopped its preparation meanwhile; never throws, every
    // failure ends in the row, a paused queue and presenter's error.
    QCoro::Task<> admitPreparedUpload(UploadBatch batch, Connection connection,
                                      std::shared_ptr<TransferPreparation> preparation,
                                      QPointer<WorkspaceModel> presenter, std::string reason);
    // Admits the batch's queue entry (running unless the queue is paused),
    // then shows its row "Queued" or "Paused" with its waiting connection
    // and runs the dispatcher; a row whose entry was cancelled or is still
    // written is left alone. TervalaneError cancelled while quitting, the
    // write's failure, TransferQueueFailure changed.
    QCoro::Task<> enqueueUpload(UploadBatch batch, Connection connection,
                                std::optional<QueueResumeBinding> binding, bool explicitly);
    // The one way a batch's change reaches the root's list: the row is
    // replaced or appended (keeping the sampled progress within one progress
    // phase), a completion trims the history, and the row's sampler is kept,
    // started or ended. token: the reporting run's, none outside a run.
    void updateUpload(UploadBatch batch, std::shared_ptr<CancellationToken> token);
    // The sampler of a batch, which stays in place after it ended until the
    // next report; none without one.
    const QObject* uploadMonitor(const Uuid& id) const;
    // This window's upload chooser, else the root's.
    UploadFileChooser* uploadFileChooser() const;
    void setUploadFileChooser(std::shared_ptr<UploadFileChooser> chooser) {
        uploadFileChooser_ = std::move(chooser);
    }

    // Launching, stopping, cancelling and recovering uploads
    // (WorkspaceUploadLaunch.cpp, WorkspaceUploadStops.cpp,
    // WorkspaceUploadCancel.cpp, WorkspaceUploadRecovery.cpp) -----------------
    // All of them work on the root; a child hands the call on.

    // Whether the dispatcher may start the batch now: "Queued" with no retry
    // armed, not being saved, its entry wanting running without a write in
    // flight, a waiting connection, a plan with a free slot on its host, and
    // an absolute folder that neither holds, lies in nor equals the folder of
    // a running upload to that host.
    bool eligibleUpload(const UploadBatch& batch) const;
    // Reserves the batch's folder, shows it "Uploading" and runs it on a
    // worker; the run ends completed, stopped, or queued again for a retry,
    // then the panes of every workspace on that server are listed again.
    void launchUpload(UploadBatch batch, Connection connection);
    // Stores the end of a run that threw as "Cancelled", "Paused" or "Needs
    // Review" by the recorded stop intent and the token, after the queue's
    // writes in flight, and again while the intent changed meanwhile. The
    // stored batch; none when saving failed, which pauses the queue, sets
    // the recovery flag and marks the row for review.
    QCoro::Task<std::optional<UploadBatch>>
    finishStoppedUpload(Uuid id, std::shared_ptr<CancellationToken> token,
                        std::exception_ptr failure);
    // Stops every running upload and single-file recovery of the family with
    // intent (a pause never replaces a recorded cancel): the intent is on its
    // way to the queue before any token is cancelled.
    void stopActiveUploads(TransferQueueIntent intent);
    std::optional<TransferQueueIntent> uploadStop(const Uuid& id) const;
    const std::map<Uuid, std::shared_ptr<CancellationToken>>& activeUploads() const {
        return root().activeUploads_;
    }
    // The Cancel action of one upload row: a running batch ends through its
    // run; a "Queued" or "Paused" one shows "Cancelled" at once, then its
    // entry and record are saved cancelled.
    void cancelUploadRow(const Uuid& id);
    // A stopped batch this workspace's session can take up now: a planned
    // one by admitting it again, one with a recovery record (only while the
    // whole family is quiet) by finishing its interrupted publication.
    bool canRecover(const UploadBatch& batch) const;
    // Takes up the listed row of the batch, when canRecover; returns at once,
    // the outcome shows in the row, the queue and error().
    void recoverUpload(const UploadBatch& batch);
    // The batch the recovery sheet is shown for; its dismissal clears it.
    const std::optional<UploadBatch>& uploadToRecover() const { return uploadToRecover_; }
    void setUploadToRecover(std::optional<UploadBatch> batch);
    // The single-file recovery running in this workspace.
    const std::shared_ptr<CancellationToken>& uploadToken() const { return uploadToken_; }
    const std::optional<Uuid>& legacyUploadID() const { return legacyUploadID_; }

signals:
    void changed();
    void jobsChanged();
    void uploadsChanged();
    void finderDownloadsChanged();
    void downloadPreparationNoticesChanged();
    void queuePausedChanged();
    void recentConnectionsChanged();
    void savedLocalPlacesChanged();
    void localPlacesReadyChanged();
    void localPlacesBusyChanged();
    void showHiddenChanged();
    void showRowColorsChanged();
    void autoShowInspectorChanged();
    void browserTextSizeChanged();
    void relativeDatesChanged();
    void showItemCountChanged();
    void foldersFirstChanged();
    // One of the six busy flags changed value.
    void activityChanged();

private:
    // One listing of a server folder, captured for its whole life.
    struct RemoteRequest {
        // None: the login folder.
        std::optional<RemotePath> path;
        Connection connection;
        std::shared_ptr<CancellationToken> token;
        Uuid generation;
        bool initial = false;
        bool follow = true;
        std::optional<Navigation> navigation;
        ConnectionAttempt::Completion completion;
    };
    struct RemoteListing {
        RemotePath path;
        std::vector<FileRow> rows;
    };
    void requestRemote(std::optional<RemotePath> path, Connection connection, bool initial,
                       bool follow, std::optional<Navigation> navigation,
                       ConnectionAttempt::Completion completion);
    static QCoro::Task<> runRemoteListing(QPointer<WorkspaceModel> workspace,
                                          RemoteRequest request);
    void applyRemote(RemoteRequest request, std::optional<RemoteListing> listing,
                     std::exception_ptr failure);
    // Wipes the remote rows, selection and their caches.
    void clearRemoteRows();
    void setRemoteBusy(bool busy);
    void setBusyFlag(bool& flag, bool busy);
    std::optional<ParkedSession> captureSession() const;
    void observeSharedActivity();
    void notifySharedActivity();
    // Opens in the other pane the folder matching the pane's new one.
    void followNavigation(Pane pane);
    void followRemote();
    void followLocal();
    // Ends linked browsing; with a message, shown as the error.
    void stopLinkedBrowsing(std::optional<std::string> message = std::nullopt);

    // One listing of a local folder, captured for its whole life.
    using LocalCompletion = std::function<void(std::exception_ptr)>;
    struct LocalRequest {
        std::string folder;
        bool follow = false;
        std::optional<Navigation> navigation;
        // Proved on disk before the read: the folder is a real one under it.
        std::optional<std::string> checkedRoot;
        std::function<bool()> isCurrent;
        LocalCompletion completion;
        Uuid generation;
    };
    // Lists a folder inside the root. The completion gets nullptr, the read's
    // error, or cancelled when overtaken or withdrawn.
    void listLocal(std::string folder, bool follow, std::optional<Navigation> navigation,
                   std::optional<std::string> checkedRoot, std::function<bool()> isCurrent,
                   LocalCompletion completion);
    static QCoro::Task<> runLocalListing(QPointer<WorkspaceModel> workspace, LocalRequest request);
    void applyLocal(LocalRequest request, std::optional<std::vector<FileRow>> rows,
                    std::exception_ptr failure);
    // After every local listing: frees closed windows, then runs a refresh
    // asked for meanwhile. May release this workspace.
    void finishLocalListing();
    // Saves the grant of the root just chosen, while it is still the root.
    void rememberLocalRoot(std::string folder);
    // RememberLocalFolder was set: saves the root's grant, or deletes it.
    void updateLocalRootGrant(bool remembering);

    void answerLocalFolderChooser(std::optional<std::string> chosen,
                                  std::shared_ptr<const LocalPlaceNavigation> placeRequest,
                                  std::optional<SavedLocalPlace> restoring, const Uuid& generation);
    void readChosenFolder(std::string chosen);
    void readChosenLocalPlace(std::string chosen,
                              std::shared_ptr<const LocalPlaceNavigation> placeRequest,
                              std::optional<SavedLocalPlace> restoring);

    std::shared_ptr<const LocalPlaceNavigation> makeLocalPlaceNavigation() const;
    void setLocalPlaceNavigation(std::shared_ptr<const LocalPlaceNavigation> navigation);
    // Makes folder the local pane's folder for the navigation: listed in place
    // inside the root, else the new root. Throws its failure; cancelled once
    // the navigation is no longer wanted.
    QCoro::Task<void> navigateToLocalPlace(std::string folder,
                                           std::shared_ptr<const LocalPlaceNavigation> request);
    // Throws cancelled or LocalPlaceError workspaceBusy instead of opening it.
    void presentLocalPlaceChooser(std::string start,
                                  std::shared_ptr<const LocalPlaceNavigation> request,
                                  std::optional<SavedLocalPlace> restoring);
    bool isCurrentLocalPlaceNavigation(const LocalPlaceNavigation& navigation,
                                       bool checkingGeneration, bool checkingLocation) const;
    bool isSameLocalPlaceSession(const LocalPlaceNavigation& navigation) const;
    void endLocalPlaceNavigation(const LocalPlaceNavigation& navigation);
    void reportLocalPlaceFailure(const std::exception_ptr& failure);
    // The window is there, key, visible, with no sheet or modal window open.
    bool windowTakesCommands() const;

    void readSettings();
    void mirrorOwner(WorkspaceModel& owner);
    void installQueueCallbacks();
    void queueWriteFailed(std::exception_ptr error);
    // Sets a published value, then tells observers.
    template <class T> void publish(T& field, T value) {
        field = std::move(value);
        emit changed();
    }
    // Changes the download rows in place: copying every row for each change
    // would make a queue of thousands quadratic.
    template <class Change> void editJobs(Change&& change) {
        change(jobs_);
        queuedDownloads_.invalidate();
        jobsEdited();
    }
    // editJobs for the dispatcher's changes of the rows it started, which
    // make no row queued and move none: its index of queued rows still holds.
    template <class Change> void editStartedJobs(Change&& change) {
        change(jobs_);
        jobsEdited();
    }
    void jobsEdited();
    void writeSetting(const char* key, platform::PropertyListValue value);
    void historyDaysChanged();

    // WorkspaceLaunchRequeue.cpp: the entries left running, back on
    // connections rebuilt from their saved sites, one at a time.
    QCoro::Task<> restoreRunningTransfers(Uuid generation);
    // Whether the requeue walk may go on: its generation and no pause.
    bool requeueCurrent(const Uuid& generation) const;
    // Pauses one entry for review with the error's text as its issue; false
    // when the walk must stop instead.
    QCoro::Task<bool> pauseForReview(Uuid generation, TransferQueueID id, std::exception_ptr error);
    // TransferQueueFailure::accessRequired unless the transfer's local
    // folder can still be opened; changed when its record is gone.
    QCoro::Task<> validateQueueFolder(TransferQueueID id);
    // WorkspaceDownloadAdmission.cpp: a skipped record saved back cancelled.
    QCoro::Task<> keepSkipped(TransferRecord planned);

    // The root and its children whose windows are open, for refreshing
    // their local panes after a transfer.
    std::vector<WorkspaceModel*> familyWithOpenWindows();
    // WorkspaceTransferDispatch.cpp: the launch test of a queued row, all
    // but its server's free slot.
    bool launchable(const DownloadJob& job) const;
    // WorkspaceDownloadRun.cpp: one queued row running on connection.
    void launch(std::size_t index, Connection connection);
    void scheduleSample(Uuid id, std::shared_ptr<CancellationToken> token, QObject* progress,
                        std::int64_t lastNanoseconds, std::int64_t lastDownloaded);
    QCoro::Task<> runDownload(DownloadJob row, std::size_t index, Connection connection,
                              std::shared_ptr<CancellationToken> token);
    // A download's row, looked for first at index, where it was when it
    // started: rows move only when rows before them go, and searching a long
    // queue for every completion costs more than a small file's download.
    std::vector<DownloadJob>::iterator jobRow(const Uuid& id, std::size_t index);
    // The connection a queued transfer runs on: the saved site's for one the
    // launch restore requeued (its folder checked again), else fallback;
    // TervalaneError cancelled unless it may still start.
    QCoro::Task<Connection> queueConnectionBeforeStarting(TransferQueueID id, Connection fallback,
                                                          std::shared_ptr<CancellationToken> token);
    // Takes the retry state of a transfer away: its armed retry and attempts.
    void clearRetry(const Uuid& id);
    // WorkspacePartialDiscard.cpp: on the root, with the workspace that
    // showed the alert.
    void discardReviewedPartial(const DownloadJob& reviewed, WorkspaceModel& presenter);
    // WorkspaceQueuePause.cpp: one resume request's walk.
    QCoro::Task<> resumeWalk(Uuid generation, std::optional<Connection> connectedTo,
                             std::optional<QueueResumeBinding> binding, bool downloadsOnly);
    // WorkspaceDownloadStops.cpp: saves the stop of a waiting row once its
    // intent is written, then releases the row.
    QCoro::Task<> writeStop(Uuid id, Completion<TransferQueueCoordinator::WriteResult> written,
                            bool pause, std::string detail);

    const std::set<std::string>& selectionOf(Pane pane) const;
    void setSelection(Pane pane, std::set<std::string> ids);
    // Drops the pane's filtered and sorted rows.
    void dropListings(Pane pane);
    // Trims the pane's selection to its visible rows, writing it only when
    // that removed something.
    void keepVisibleSelection(Pane pane);
    void applyFilter(Pane pane, const std::string& text);

    // The defaults come first: construction reads the settings from them.
    std::shared_ptr<WorkspaceDefaults> defaults_;
    TimerSource* timers_;

    std::optional<std::string> error_;
    Pane focusedPane_ = Pane::remote;
    bool showTransfers_ = false;
    bool showInspector_ = false;
    bool showConnect_ = false;

    bool showHidden_ = false;
    bool showRowColors_ = true;
    bool autoShowInspector_ = true;
    std::int64_t browserTextSize_ = 13;
    bool relativeDates_ = false;
    bool showItemCount_ = true;
    bool reviewUploads_ = true;
    UploadBatch::ExistingFile defaultUploadPolicy_ = UploadBatch::ExistingFile::skip;
    UploadBatch::ExistingFolder defaultUploadFolderPolicy_ = UploadBatch::ExistingFolder::skip;
    DownloadFileCollision downloadFilePolicy_ = DownloadFileCollision::ask;
    DownloadFolderCollision downloadFolderPolicy_ = DownloadFolderCollision::ask;
    bool showLocalBrowser_ = true;
    bool foldersFirst_ = true;
    bool rememberFolder_ = true;
    std::int64_t bandwidthKiB_ = 0;
    std::int64_t totalDownloadKiB_ = 0;
    std::int64_t totalUploadKiB_ = 0;
    std::int64_t parallelDownloads_ = 3;
    bool resumeTransfersOnLaunch_ = false;
    std::int64_t completedTransferHistoryDays_ = 30;
    std::int64_t perSiteLimit_ = 2;
    TransferProtocol preferredProtocol_ = TransferProtocol::sftp;
    bool defaultActiveFTP_ = false;
    std::int64_t connectSeconds_ = 30;
    std::int64_t stallSeconds_ = 60;
    bool keepalive_ = true;
    bool reconnectAutomatically_ = true;
    std::int64_t retryMaximum_ = 5;

    std::shared_ptr<SiteStore> store_;
    std::shared_ptr<TransferQueueCoordinator> transferQueue_;
    QPointer<WorkspaceModel> transferOwner_;
    QPointer<WorkspaceModel> lastFocusedWorkspace_;
    std::map<Uuid, std::unique_ptr<WorkspaceModel>> childWindows_;
    Uuid windowID_ = Uuid::random();
    bool attachAsTab_ = false;
    QPointer<WorkspaceWindow> workspaceWindow_;
    QPointer<WorkspaceWindow> tabParentWindow_;
    bool closedWindow_ = false;

    std::vector<ConnectionEvent> events_;
    std::unordered_map<std::string, std::int64_t> eventSites_;
    std::unordered_map<std::int64_t, std::string> eventSiteNames_;
    std::int64_t nextSiteNumber_ = 1;

    std::vector<RecentEndpoint> recentConnections_;
    std::optional<RecentChange> recentUpdateTask_;

    std::optional<Connection> connection_;
    RemotePath remotePath_;
    std::optional<std::string> localDirectory_;
    std::optional<std::string> localRoot_;
    bool remoteBusy_ = false;
    bool localBusy_ = false;
    bool online_ = true;
    bool changingFiles_ = false;
    bool preparingTransfers_ = false;
    bool uploading_ = false;
    bool previewBusy_ = false;

    std::shared_ptr<CancellationToken> listingToken_;
    Uuid remoteGeneration_ = Uuid::random();
    std::vector<RemotePath> remoteBack_;
    std::vector<RemotePath> remoteForward_;
    // The running attempt; its identity is the object.
    std::shared_ptr<ConnectionAttempt> connectionAttempt_;
    bool addingSession_ = false;
    bool wantsAdditionalSession_ = false;
    Uuid activeSessionID_ = Uuid::random();
    Uuid sessionGeneration_ = Uuid::random();
    std::vector<ParkedSession> otherSessions_;
    // Fixed when linked browsing begins; set exactly while it is on.
    struct LinkedRoots {
        std::string local;
        RemotePath remote;
        TransferRecord::Endpoint endpoint;
    };
    std::optional<LinkedRoots> linkedRoots_;
    std::optional<RecentEndpoint> recentDraft_;
    std::optional<SavedSite> selectedSite_;
    bool saveNewSite_ = false;
    bool autoConnectSavedSite_ = false;

    std::vector<SavedSite> sites_;
    std::vector<TrustedSSHServer> trustedServers_;
    std::optional<SSHHost> selectedTrustedSSHHost_;
    std::optional<SSHHost> reviewingSSHHost_;
    // On the root: the addresses of the servers whose trust is being removed.
    std::unordered_set<SSHHost> forgettingSSHHosts_;

    // Transfer work that the idle tests and the trusted-server check read;
    // the transfer code keeps them.
    std::set<Uuid> savingQueueRows_;
    std::int64_t queueResumeRequests_ = 0;
    bool restoringLaunchQueue_ = false;
    bool trimmingHistory_ = false;
    std::map<Uuid, std::shared_ptr<CancellationToken>> activeUploads_;
    // Where each running upload writes, for the per-server slots.
    std::map<Uuid, TransferAdmission::Destination> uploadDestinations_;
    // Transfers interrupted by sleep or a lost network, and uploads waiting
    // to run, with their connections.
    std::map<Uuid, Connection> interrupted_;
    std::map<Uuid, Connection> waitingUploads_;

    // Monitoring: the sources, and the subscriptions made to them, which a
    // released child drops.
    QPointer<SleepWatcher> sleepSource_;
    QPointer<NetworkPathWatcher> pathSource_;
    std::vector<QMetaObject::Connection> observers_;
    bool watching_ = false;
    bool sleeping_ = false;
    // Set for quitting: the dispatcher starts nothing new afterwards.
    bool shuttingDown_ = false;
    // On the root: the windowID each auxiliary window kind was last opened for.
    std::map<AuxiliaryWindow, Uuid> auxiliaryTargets_;
    // Ends this workspace's subscriptions; for a child that is released.
    void stopMonitoring();
    // A path report's turn: a real change of online is shared and re-evaluated.
    void pathReported(bool satisfied);
    // Stops this workspace's transfers while asleep or offline, else queues
    // the interrupted downloads again and runs the dispatcher. Also for the
    // download run, once a download still in interrupted has ended.
    void availabilityChanged();

    std::shared_ptr<TextClipboard> textClipboard_;
    std::shared_ptr<FileInfoPresenter> fileInfoPresenter_;
    std::optional<std::string> previewURL_;
    std::shared_ptr<PreviewDirectory> previewDirectory_;
    std::shared_ptr<CancellationToken> previewToken_;
    std::optional<std::string> previewParent_;
    std::vector<RemoteEdit> edits_;
    std::optional<Uuid> selectedRemoteEditID_;
    std::map<Uuid, RemoteEditPresentation> remoteEditPresentations_;
    Uuid remoteEditLoadGeneration_ = Uuid::random();
    std::shared_ptr<CancellationToken> remoteEditInspectionToken_;
    Uuid editorChoiceGeneration_ = Uuid::random();
    EditorPickerPresenter editorPickerPresenter_;
    struct RemoteEditorRequest;
    using RemoteEditorChoice =
        std::variant<std::shared_ptr<const EditorApplicationAccess>, EditorApplication>;
    bool matches(const RemoteEditorRequest& request) const;
    void prepareRemoteEdit(std::shared_ptr<RemoteEditorRequest> request, RemoteEditorChoice editor,
                           std::function<void()> showWorkingCopies);
    static QCoro::Task<> runRemoteEdit(QPointer<WorkspaceModel> workspace,
                                       std::shared_ptr<RemoteEditorRequest> request,
                                       RemoteEditorChoice editor,
                                       std::function<void()> showWorkingCopies,
                                       std::shared_ptr<CancellationToken> token);
    static QCoro::Task<> runPublication(QPointer<WorkspaceModel> workspace, RemoteEdit edit,
                                        std::optional<std::string> as, Connection connection,
                                        std::function<void(const std::string&)> onFailure,
                                        std::shared_ptr<CancellationToken> token);
    // On the root, once its first window starts: removes the preview folders
    // a crash left, once the store holds the workspace lock.
    void removeLeftoverPreviews();
    static QCoro::Task<> runPreview(QPointer<WorkspaceModel> workspace, RemoteEntry entry,
                                    RemotePath folder, Connection connection,
                                    std::shared_ptr<CancellationToken> token);
    // The row equals one the pane shows now.
    bool isShown(const FileRow& row, Pane pane);

    std::vector<FileRow> localRows_;
    std::vector<FileRow> remoteRows_;
    std::set<std::string> localSelection_;
    std::set<std::string> remoteSelection_;
    std::map<Pane, std::string> typedFilters_;
    std::map<Pane, std::string> appliedFilters_;
    // The waiting apply of each pane; a cancelled one does nothing when its
    // delay ends.
    struct PendingFilter {
        bool cancelled = false;
    };
    std::map<Pane, std::shared_ptr<PendingFilter>> pendingFilters_;
    std::map<Pane, ListingCache> sortedListings_;
    std::map<Pane, std::vector<FileRow>> filteredListings_;
    std::int64_t requestSearchFocus_ = 0;
    std::shared_ptr<const BrowserFocusRequest> browserFocusRequest_;

    std::optional<std::string> localLease_;
    Uuid localGeneration_ = Uuid::random();
    std::vector<std::string> localBack_;
    std::vector<std::string> localForward_;
    // A refresh asked for while a local listing ran.
    bool localRefreshPending_ = false;
    std::optional<FolderRequest> folderRequest_;
    std::optional<Uuid> latestFolderRequestID_;
    // A folder outside the root typed into the open sheet, to be offered in
    // the chooser once the sheet is gone, with what it was typed against.
    struct PendingLocalFolderChoice {
        std::string target;
        FolderRequest request;
        Uuid generation;
        Uuid sessionGeneration;
        QPointer<WorkspaceWindow> window;
    };
    std::optional<PendingLocalFolderChoice> pendingLocalFolderChoice_;
    bool choosingLocalFolder_ = false;
    bool choosingUploadFiles_ = false;
    LocalReadPause localReadPause_;

    bool didRestoreFolder_ = false;
    std::shared_ptr<FolderChooser> folderChooser_;
    std::shared_ptr<const LocalPlaceNavigation> localPlaceNavigation_;
    std::function<std::string()> homeFolderLookup_;
    // On the root: a load of the saved places was started.
    bool didLoadLocalPlaces_ = false;
    std::vector<SavedLocalPlace> savedLocalPlaces_;
    bool localPlacesReady_ = false;
    bool localPlacesBusy_ = false;

    std::vector<DownloadJob> jobs_;
    std::vector<UploadBatch> uploads_;
    std::vector<FinderDownload> finderDownloads_;
    std::vector<DownloadPreparationNotice> downloadPreparationNotices_;
    bool queuePaused_ = false;
    std::map<Uuid, DownloadWorker> workers_;
    // Downloads whose discard alert is open.
    std::set<Uuid> partialDiscardPrompts_;
    std::optional<PartialDiscardRequest> partialDiscardRequest_;
    // Stop writes in flight for each waiting download stopped.
    std::map<Uuid, std::int64_t> stopWrites_;
    // Waiting automatic retries by transfer id; each value cancels its wait.
    std::map<Uuid, std::function<void()>> retryTasks_;

    // The launch restore has started in this run; back to false when it fails.
    bool loadedJournal_ = false;
    bool journalReady_ = false;
    Uuid launchQueueGeneration_ = Uuid::random();
    std::unordered_set<TransferQueueID> automaticQueueItems_;
    // The saved-site binding of each live session of this workspace.
    std::map<Uuid, QueueResumeBinding> queueSessionBindings_;
    // Automatic retries armed since the transfer's retry state was cleared.
    std::map<Uuid, std::int64_t> attempts_;
    // Hosts that answered 421 to a retried transfer: one slot from then on.
    std::set<std::string> limitedHosts_;
    TransferQueueScheduler queueScheduler_;
    QueuedDownloadIndex queuedDownloads_;
    // WorkspaceQueuePriority.cpp: the IDs of the priority group of id, in list order.
    std::vector<TransferQueueID> priorityGroup(const TransferQueueID& id) const;
    // WorkspaceClearFinished.cpp
    QCoro::Task<> removeFinished(std::vector<Uuid> batches, std::vector<Uuid> downloads);
    // WorkspaceDiagnosticsExport.cpp
    QCoro::Task<> writeDiagnostics(std::string path, std::string bytes);
    bool exportingDiagnostics_ = false;
    std::optional<DiagnosticsSaveRequest> diagnosticsSaveRequest_;
    // The encoded file the open panel's answer writes.
    std::string diagnosticsBytes_;
    // The next pass offers a waiting file-manager download first.
    bool prefersFinderDownload_ = false;
    std::unique_ptr<FinderDownloadScheduler> finderScheduler_;
    std::unique_ptr<KeptSessions> keptSessions_;
    // Counts the recent-list changes asked for, so the restore publishes its
    // read only when none could have finished after it.
    std::uint64_t recentChangesStarted_ = 0;

    // WorkspaceEditorPreferences.cpp
    void shareEditorPreferences();
    std::shared_ptr<EditorPreferencesModel> editorPreferences_;

    ListingQueue worker_;
    // On the root only: one thread, so store calls run in the order asked.
    // Last, so it waits for a running call before the members go.
    std::unique_ptr<QThreadPool> storeCalls_;
    // On the root only: the downloads' receives, at most 8 at once; the
    // destructor cancels them first.
    std::unique_ptr<QThreadPool> transferPool_;

    // WorkspaceDownloadRequests.cpp, WorkspaceRemoteDrops.cpp
    void downloadIntoChosenFolder(PromisedSelection selection, std::vector<FileRow> rows,
                                  std::string chosen);
    std::shared_ptr<TransferPreparation> downloadPreparation_;
    // WorkspaceConflictReview.cpp
    std::optional<DownloadJob> conflictJob_;

    // WorkspaceFileRequests.cpp
    std::shared_ptr<const BrowserRequest> fileRequest_;
    std::shared_ptr<CancellationToken> fileOperationToken_;

    // WorkspaceFolderSync.cpp
    struct FolderSyncRun;
    // The workspace still shows the review's folders and connection.
    bool canApplySync(const SyncReview& review) const;
    static QCoro::Task<> runFolderSync(QPointer<WorkspaceModel> workspace,
                                       std::shared_ptr<const FolderSyncRun> run);
    static QCoro::Task<> syncEntries(QPointer<WorkspaceModel> workspace,
                                     std::shared_ptr<const FolderSyncRun> run);
    // Enqueues a written one-file batch while the review still holds and the
    // token is not cancelled, checking both again afterwards; otherwise the
    // batch is cancelled before it starts and the run stops.
    QCoro::Task<> admitSyncUpload(UploadBatch batch, Connection connection,
                                  const SyncReview& review,
                                  std::shared_ptr<CancellationToken> token);
    std::shared_ptr<CancellationToken> preparingToken_;
    FolderSyncPause folderSyncPause_;

    // WorkspaceUploadCommands.cpp, WorkspaceUploadProgress.cpp
    struct UploadPreparationRequest;
    static QCoro::Task<>
    runUploadPreparation(QPointer<WorkspaceModel> workspace,
                         std::shared_ptr<const UploadPreparationRequest> request);
    void answerUploadChooser(std::optional<std::vector<std::string>> chosen,
                             const TransferRecord::Endpoint& endpoint, const RemotePath& folder);
    // The chosen items handed on as a drop on the remote pane.
    bool receiveChosenUploadItems(const std::vector<std::string>& items);
    void sampleUpload(Uuid id, Uuid progressID, std::shared_ptr<CancellationToken> token,
                      std::int64_t activeSize, QObject* monitor);
    // WorkspaceDrops.cpp, WorkspaceDropStaging.cpp
    struct DropStaging;
    struct PromisedFiles {
        std::shared_ptr<PromiseReceiver> receiver;
        std::size_t count;
    };
    void prepareDrop(const std::vector<std::string>& items, std::vector<PromisedFiles> promises,
                     const std::string& local, std::optional<RemotePath> remote,
                     std::optional<TransferRecord::Endpoint> endpoint);
    // Counts every file still awaited as failed with error.
    void endDropReceptions(std::exception_ptr error);
    std::shared_ptr<CancellationToken> promiseToken_;
    // The staging runs waiting for promised files.
    std::vector<std::weak_ptr<DropStaging>> dropStagings_;
    std::optional<FinderDrop> pendingDrop_;
    bool showUpload_ = false;
    std::shared_ptr<TransferPreparation> uploadPreparation_;
    std::shared_ptr<UploadFileChooser> uploadFileChooser_;
    // WorkspaceUploadLaunch.cpp, WorkspaceUploadCancel.cpp,
    // WorkspaceUploadRecovery.cpp
    QCoro::Task<> runUpload(UploadBatch batch, Connection connection,
                            std::shared_ptr<CancellationToken> token);
    QCoro::Task<> saveUploadCancel(Uuid id,
                                   Completion<TransferQueueCoordinator::WriteResult> written);
    QCoro::Task<> readmitUpload(UploadBatch batch, Connection connection,
                                std::optional<QueueResumeBinding> binding, Uuid revision);
    QCoro::Task<> recoverSingleFile(UploadBatch batch, Connection connection,
                                    std::optional<QueueResumeBinding> binding,
                                    std::shared_ptr<CancellationToken> token);
    // On the root: the stop asked for each running batch or recovery.
    std::map<Uuid, TransferQueueIntent> uploadStops_;
    std::shared_ptr<CancellationToken> uploadToken_;
    std::optional<Uuid> legacyUploadID_;
    std::optional<UploadBatch> uploadToRecover_;
    // Each batch's sampler: the context of its pending tick, so dropping it
    // ends the sampler.
    std::map<Uuid, std::unique_ptr<QObject>> uploadMonitors_;
    // On the root: the threads download plannings run on. Last, so on the
    // way out the plannings still running are cancelled and waited for
    // before any other member goes.
    struct PlanningThreads {
        PlanningThreads() { pool.setMaxThreadCount(8); }
        PlanningThreads(const PlanningThreads&) = delete;
        PlanningThreads& operator=(const PlanningThreads&) = delete;
        ~PlanningThreads() {
            for (const std::weak_ptr<CancellationToken>& running : tokens)
                if (const std::shared_ptr<CancellationToken> token = running.lock())
                    token->cancel();
            pool.waitForDone();
        }
        QThreadPool pool;
        std::vector<std::weak_ptr<CancellationToken>> tokens;
    };
    PlanningThreads planningThreads_;
};

} // namespace tervalane
