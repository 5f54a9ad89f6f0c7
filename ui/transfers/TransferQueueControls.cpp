/*
 * Works out from the workspace model what the pause button and the queue menu offer, and carries
 * out their commands. queueControls reads the model and changes nothing. Both functions that act
 * call it again first, so a menu opened before the queue changed cannot run a command that is now
 * disabled. Their result tells whether the command was passed on.
 */
#include "ui/transfers/TransferQueueControls.h"

#include "workspace/WorkspaceModel.h"

#include <algorithm>

namespace tervalane {

namespace {

// Looks for one job that can resume and stops at the first. The jobs and the connection are this
// model's, but the root model answers for each job; without a connection the answer is no.
bool canResumeSite(const WorkspaceModel& model) {
    const std::optional<Connection>& connection = model.connection();
    if (!connection)
        return false;
    const WorkspaceModel& owner = model.root();
    return std::ranges::any_of(model.jobs(), [&](const DownloadJob& job) {
        return owner.canResumeSiteDownload(job, *connection);
    });
}

QueueControlItem item(QueueCommand command, const char* title, const char* symbol, bool enabled) {
    return {command, QString::fromUtf8(title), QString::fromUtf8(symbol), enabled};
}

} // namespace

QueueControls queueControls(const WorkspaceModel& model) {
    QueueControls controls;
    // Read once, so the symbol, name, help and enabled state agree with each other.
    const bool paused = model.queuePaused();
    controls.pauseSymbol = paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill");
    controls.pauseAccessibleName =
        paused ? QStringLiteral("Resume Queue") : QStringLiteral("Pause Queue");
    controls.pauseHelp =
        paused ? QStringLiteral("Resume Queue")
               : QStringLiteral("Pause regular downloads and queued transfers; stop active "
                                "uploads and downloads dragged to the file manager. Drag those "
                                "items again to retry.");
    // A paused queue can be resumed even when empty, or it would stay paused until something was
    // added. Unpaused with 0 active, 0 queued and nothing preparing, the button is disabled.
    controls.pauseEnabled =
        paused || model.activeCount() + model.queuedCount() != 0 || model.isPreparingTransfers();
    // The menu shows the items in this order and puts its separator before clearFinished, so that
    // one belongs last. It is also the one item enabled without asking the model.
    controls.items = {
        item(QueueCommand::resumeSite, "Resume or Retry This Site", "arrow.clockwise",
             canResumeSite(model)),
        item(QueueCommand::cancelActiveDownloads, "Cancel Active Downloads", "xmark.circle",
             model.activeDownloadCount() != 0),
        item(QueueCommand::cancelActiveUploads, "Cancel Active Uploads", "xmark.circle",
             model.hasActiveUploads()),
        item(QueueCommand::cancelQueuedDownloads, "Cancel Queued Downloads", "xmark.circle",
             model.canCancelQueuedDownloads()),
        item(QueueCommand::cancelQueuedUploads, "Cancel Queued Uploads", "xmark.circle",
             model.canCancelQueuedUploads()),
        item(QueueCommand::clearFinished, "Clear Finished", "checkmark.circle", true),
    };
    return controls;
}

bool togglePauseIfEnabled(WorkspaceModel& model) {
    if (!queueControls(model).pauseEnabled)
        return false;
    model.togglePause();
    return true;
}

bool performQueueCommand(WorkspaceModel& model, QueueCommand command) {
    const QueueControls controls = queueControls(model);
    // Searches by the command field, so the order of the items does not matter here. A command
    // without an item is refused like a disabled one.
    const auto found = std::ranges::find(controls.items, command, &QueueControlItem::command);
    if (found == controls.items.end() || !found->enabled)
        return false;
    switch (command) {
    case QueueCommand::resumeSite:
        model.resumeDownloads();
        break;
    case QueueCommand::cancelActiveDownloads:
        model.cancelActive();
        break;
    case QueueCommand::cancelActiveUploads:
        // Goes to the root model, with the intent saying that the uploads were cancelled; the
        // other commands go to the model passed in.
        model.root().stopActiveUploads(TransferQueueIntent::cancelled);
        break;
    case QueueCommand::cancelQueuedDownloads:
        model.cancelQueued();
        break;
    case QueueCommand::cancelQueuedUploads:
        model.cancelQueuedUploads();
        break;
    case QueueCommand::clearFinished:
        model.clearFinished();
        break;
    }
    return true;
}

} // namespace tervalane
