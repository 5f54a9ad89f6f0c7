/*
 * Decides whether a drop from outside is taken and where it goes. With no local folder open, a
 * single dropped folder becomes the local root; otherwise prepareDrop copies the items straight
 * into a local folder, or into a fresh inbox folder for a remote destination. admitPromise and
 * endPromise bracket work under promiseToken_, with the changing-files flag set in between.
 * Closing the window fails the promised files still awaited.
 */
#include "platform/qt/EventLoop.h"
#include "transfer/core/DropInbox.h"
#include "transport/TervalaneError.h"
#include "workspace/DroppedLocalFolderError.h"
#include "workspace/PromiseReceiver.h"
#include "workspace/UploadDropRemoval.h"
#include "workspace/WorkspaceModel.h"

#include <cerrno>
#include <sys/stat.h>

// Local items arriving from outside the panes: what is taken, and where it
// goes. Staging itself is in WorkspaceDropStaging.cpp.

namespace tervalane {

namespace {

// At most this many items, URLs and promised files together, in one drop.
constexpr std::size_t mostDroppedItems = 100'000;

// Opens a dropped folder as the local root; a failure is said unless the
// window closed meanwhile.
QCoro::Task<> openDroppedFolder(QPointer<WorkspaceModel> workspace, std::string folder) {
    try {
        co_await workspace->useLocalFolder(folder, true);
    } catch (const std::exception& error) {
        // The workspace may be destroyed during the await; the QPointer is then null.
        if (workspace && !workspace->closedWindow())
            workspace->setError(error.what());
    }
}

} // namespace

// True means the drop was taken, not that it is finished: copying or opening the folder may still
// be running. A busy or closed workspace refuses without an error message, while unsuitable or too
// many items set one.
bool WorkspaceModel::receiveDrop(const std::vector<std::string>& items,
                                 const std::vector<std::shared_ptr<PromiseReceiver>>& promises,
                                 Pane pane, const std::optional<FileRow>& target) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (closedWindow_)
        return false;
    if (!quiescent() || remoteBusy_ || localBusy_ || (items.empty() && promises.empty()))
        return false;

    if (pane == Pane::local && !localDirectory_) {
        using Case = DroppedLocalFolderError::Case;
        if (target || items.size() != 1 || !promises.empty() || !items.front().starts_with('/')) {
            setError(DroppedLocalFolderError(Case::notOneFolder).description());
            return false;
        }
        // lstat: a link to a folder is not taken as the folder.
        struct stat status {};
        if (::lstat(items.front().c_str(), &status) != 0) {
            setError(DroppedLocalFolderError(Case::unreadable,
                                             TervalaneError::localIO(errno).description())
                         .description());
            return false;
        }
        if (!S_ISDIR(status.st_mode)) {
            setError(DroppedLocalFolderError(Case::notAFolder).description());
            return false;
        }
        openDroppedFolder(this, items.front());
        return true;
    }

    const std::string tooLarge =
        TervalaneError(TervalaneError::Case::listingTooLarge).description();
    // Checked apart from the loop below, which tests the total only when a receiver promises
    // files.
    if (items.size() > mostDroppedItems) {
        setError(tooLarge);
        return false;
    }
    std::vector<PromisedFiles> kept;
    // Items and promised files share one limit: 99,999 items and a receiver with 2 files make
    // 100,001 and are refused, before any receiver is asked to deliver.
    std::size_t total = items.size();
    for (const std::shared_ptr<PromiseReceiver>& receiver : promises) {
        const std::size_t count = receiver->fileNames().size();
        // Promising nothing, it is never asked to deliver.
        if (count == 0)
            continue;
        total += count;
        if (total > mostDroppedItems) {
            setError(tooLarge);
            return false;
        }
        kept.push_back({receiver, count});
    }
    // Reached with no items when every receiver promises nothing.
    if (total == 0)
        return false;

    if (pane == Pane::remote) {
        if (!connection_)
            return false;
        RemotePath destination = remotePath_;
        std::string staging;
        try {
            // A drop on a row goes one level deeper: at a/b, a target named c gives a/b/c.
            if (target) {
                std::vector<std::string> components = remotePath_.components();
                components.push_back(target->name());
                destination = RemotePath(std::move(components));
            }
            // Created last, so a destination that throws leaves no inbox folder behind.
            staging = DropInbox::create();
        } catch (const std::exception& error) {
            setError(error.what());
            return false;
        }
        // The endpoint is kept with the drop, so that it is offered for upload only if the
        // connection still matches once the copies are done.
        prepareDrop(items, std::move(kept), staging, destination,
                    TransferRecord::Endpoint(*connection_));
        return true;
    }

    std::optional<std::string> destination = localDirectory_;
    if (target)
        destination = authorizedLocalItem(*target);
    if (!destination)
        return false;
    prepareDrop(items, std::move(kept), *destination, std::nullopt, std::nullopt);
    return true;
}

void WorkspaceModel::discardDrop() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!pendingDrop_)
        return;
    // Copied before the pending drop is cleared, which would take the path with it.
    const std::string root = pendingDrop_->root;
    setPendingDrop(std::nullopt);
    removeDropInbox(root);
}

// Returns null when refused. With a transferOwner_, the owner's journal and queue pause decide,
// but the other conditions are this model's own. Each token handed out must go back through
// endPromise, which clears the changing-files flag.
std::shared_ptr<CancellationToken> WorkspaceModel::admitPromise() {
    TERVALANE_ASSERT_MAIN_THREAD();
    const WorkspaceModel& owner = transferOwner_ ? *transferOwner_ : *this;
    if (!owner.journalReady_ || !quiescent())
        return nullptr;
    if (!online_ || sleeping_)
        return nullptr;
    if (owner.queuePaused_)
        return nullptr;
    promiseToken_ = transferCancellation();
    setChangingFiles(true);
    return promiseToken_;
}

void WorkspaceModel::endPromise(const std::shared_ptr<CancellationToken>& token) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // A null, outdated or already ended token does nothing, so a late end cannot clear the flag
    // for a newer promise.
    if (!token || promiseToken_ != token)
        return;
    promiseToken_ = nullptr;
    setChangingFiles(false);
    pump();
}

void WorkspaceModel::setClosedWindow(bool closed) {
    // Set before the receptions end: their failures then set no error, and a remote drop's folder
    // is removed instead of offered for upload.
    closedWindow_ = closed;
    if (closed)
        endDropReceptions(std::make_exception_ptr(TervalaneError(TervalaneError::Case::cancelled)));
}

} // namespace tervalane
