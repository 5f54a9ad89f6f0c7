/*
 * Decides which controls a transfer row offers, describes them as buttons and menu entries, and
 * runs a chosen one against the workspace. actionsFor builds the offer from the row's kind and
 * state; performRowAction takes a row id and a command, fetches the row afresh through currentRow,
 * builds the offer again and calls run only if the command is still there and enabled. That check
 * is also what lets run dereference the payload pointers without testing them. A new command
 * therefore needs a place both in the offer and in run's switch.
 */
#include "ui/transfers/TransferRowActions.h"

#include "platform/qt/FileManagerReveal.h"
#include "transfer/FinderDownloadScheduler.h"
#include "ui/transfers/TransferPopoverRows.h"
#include "ui/transfers/TransferRowOrdering.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>

namespace tervalane {

namespace {

constexpr const char* separator = " · ";

template <class... F> struct Overloaded : F... { using F::operator()...; };

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

RowActionItem item(RowCommand command, const char* title, const char* symbol, bool enabled = true) {
    return {command, QString::fromUtf8(title), QString::fromUtf8(symbol), enabled};
}

void addItem(std::vector<RowMenuEntry>& entries, RowActionItem made) {
    entries.push_back({RowMenuEntry::Kind::item, std::move(made), {}});
}

// RowActionItem has no default constructor, so a divider carries review as a filler.
// performRowAction ignores it, because it tests an entry's own item only when the kind is item.
void addDivider(std::vector<RowMenuEntry>& entries) {
    entries.push_back({RowMenuEntry::Kind::divider, {RowCommand::review, {}}, {}});
}

// Retry, Resume and Resume… wait while the queue is offline or paused.
bool offersInlineButtons(WorkspaceModel& model) {
    return model.root().online() && !model.root().queuePaused();
}

std::optional<RowActionItem> downloadButton(WorkspaceModel& model, const DownloadJob& job,
                                            const QString& name) {
    // A cancelled download gets no inline button, though its menu still lists Retry Download.
    if (job.state == DownloadJob::State::cancelled || !model.canRetryDownload(job))
        return std::nullopt;
    // Resume needs a stage with no commit pending. No stage gives Retry, and so does a stage whose
    // commitPending is true; an absent commitPending counts as false.
    const bool retry = !job.record.stage || job.record.commitPending.value_or(false);
    RowActionItem button{RowCommand::retryDownload,
                         retry ? QStringLiteral("Retry") : QStringLiteral("Resume")};
    button.accessibleName =
        (retry ? QStringLiteral("Retry download of ") : QStringLiteral("Resume download of ")) +
        name;
    return button;
}

std::optional<RowActionItem> uploadButton(WorkspaceModel& model, const UploadBatch& batch,
                                          const QString& name) {
    if (batch.state == "Cancelled" || !model.canRecover(batch))
        return std::nullopt;
    RowActionItem button{RowCommand::resumeUpload, QStringLiteral("Resume…")};
    button.accessibleName =
        QStringLiteral("Review upload of ") + name + QStringLiteral(" before resuming");
    return button;
}

void kindSection(WorkspaceModel& model, const TransferRow& row,
                 std::vector<RowMenuEntry>& entries) {
    std::visit(
        Overloaded{
            [&](const DownloadJob& job) {
                using State = DownloadJob::State;
                if (job.state == State::queued || job.state == State::running) {
                    addItem(entries,
                            item(RowCommand::pauseDownload, "Pause Download", "pause.circle"));
                    addItem(entries,
                            item(RowCommand::cancelDownload, "Cancel Download", "xmark.circle"));
                    return;
                }
                // The item is listed even when canRetryDownload refuses, only disabled, so
                // performRowAction turns it down too. Unlike the inline button, it is not hidden
                // while the queue is offline or paused.
                addItem(entries, item(RowCommand::retryDownload, "Retry Download",
                                      "arrow.clockwise", model.canRetryDownload(job)));
                if (job.record.stage && !job.record.commitPending.value_or(false))
                    addItem(entries,
                            item(RowCommand::discardPartial, "Discard Partial Download…", "trash"));
            },
            [&](const FinderDownload& download) {
                using State = FinderDownload::State;
                if (download.state == State::queued || download.state == State::running) {
                    addItem(entries, item(RowCommand::cancelFinderDownload, "Cancel Download",
                                          "xmark.circle"));
                    return;
                }
                // No retry command is offered for this kind, so a plain text line tells the user
                // how to do it. Its kind is note, so it can never match a command.
                RowMenuEntry note;
                note.kind = RowMenuEntry::Kind::note;
                note.item.title =
                    QStringLiteral("Drag the item to the file manager again to retry.");
                entries.push_back(std::move(note));
                addDivider(entries);
                addItem(entries,
                        item(RowCommand::removeFinderDownload, "Remove from List", "trash"));
            },
            [&](const UploadBatch& batch) {
                // Queued joins the three active words because a waiting upload can be cancelled
                // too. The item is disabled until the batch has a plan.
                if (batch.state == "Downloading" || batch.state == "Uploading" ||
                    batch.state == "Preparing" || batch.state == "Queued") {
                    addItem(entries,
                            item(RowCommand::cancelUpload, "Cancel Upload", "xmark.circle",
                                 batch.plan.has_value()));
                    return;
                }
                addItem(entries, item(RowCommand::resumeUpload, "Resume Upload…", "play.circle",
                                      model.canRecover(batch)));
            },
            [&](const DownloadPreparationNotice& notice) {
                if (notice.state == "Preparing")
                    addItem(entries, item(RowCommand::cancelPreparation, "Cancel Preparation",
                                          "xmark.circle"));
                else
                    addItem(entries, item(RowCommand::removeNotice, "Remove from List", "trash"));
            }},
        row.payload());
}

std::string errorText(const TransferRow& row) {
    // Index 2 is UploadBatch in TransferRow::Payload, so reordering that variant would put the
    // wrong word in the error.
    return std::string(row.payload().index() == 2 ? "Upload" : "Download") + ": " + row.name() +
           "\nServer: " + rowSite(row) + "\n\n" + row.detail();
}

void cancelPreparation(WorkspaceModel& model, const Uuid& noticeID) {
    WorkspaceModel& owner = model.root();
    // The preparation behind a notice may belong to the root or to a child window, so all of them
    // are searched by notice id, whichever model the row came from.
    std::vector<WorkspaceModel*> family{&owner};
    for (const auto& [windowID, child] : owner.childWindows())
        family.push_back(child.get());
    for (WorkspaceModel* workspace : family) {
        const std::shared_ptr<TransferPreparation>& preparation = workspace->downloadPreparation();
        if (preparation && preparation->noticeID == noticeID) {
            // Set before the cancel, so whatever reacts to the token already finds the user's
            // choice recorded.
            preparation->cancelledByUser = true;
            preparation->token->cancel();
        }
    }
}

// Does not check the command against the row. Each pointer below is null unless the row is of that
// kind, so a call is valid only for a command that actionsFor offered for this very row.
void run(WorkspaceModel& model, const TransferRow& row, RowCommand command,
         std::optional<TransferQueuePriority> priority) {
    const auto* job = std::get_if<DownloadJob>(&row.payload());
    const auto* finder = std::get_if<FinderDownload>(&row.payload());
    const auto* batch = std::get_if<UploadBatch>(&row.payload());
    const std::optional<TransferQueueID> queueID = queueIdentity(row);
    switch (command) {
    case RowCommand::review:
        model.setShowTransfers(false);
        model.setConflictJob(*job);
        return;
    case RowCommand::showInFileManager:
        // Shown in its folder, never opened.
        platform::showInFileManager(*finder->destination);
        return;
    case RowCommand::retryDownload:
        model.retryDownload(*job);
        return;
    case RowCommand::resumeUpload:
        // The recovery sheet reviews it first.
        model.setShowTransfers(false);
        model.setUploadToRecover(*batch);
        return;
    case RowCommand::showError:
        model.setShowTransfers(false);
        model.setError(errorText(row));
        return;
    case RowCommand::pauseDownload:
    case RowCommand::cancelDownload:
        model.stopDownload(job->id(), command == RowCommand::pauseDownload);
        return;
    case RowCommand::discardPartial:
        model.setShowTransfers(false);
        model.reviewPartialDiscard(*job);
        return;
    case RowCommand::cancelFinderDownload:
        // File-manager downloads are cancelled and removed through the root's scheduler, even when
        // the row is shown in a child window.
        model.root().finderScheduler().cancel(finder->id, FinderDownloadReason::cancelledByUser);
        return;
    case RowCommand::removeFinderDownload:
        model.root().finderScheduler().removeHistory(finder->id);
        return;
    case RowCommand::cancelUpload:
        model.cancelUploadRow(batch->id);
        return;
    case RowCommand::cancelPreparation:
        cancelPreparation(model, row.id());
        return;
    case RowCommand::removeNotice:
        model.removeDownloadPreparationNotice(row.id());
        return;
    case RowCommand::setPriority:
        model.setPendingPriority(*queueID, *priority);
        return;
    case RowCommand::moveEarlier:
        model.movePendingTransfer(*queueID, -1);
        return;
    case RowCommand::moveLater:
        model.movePendingTransfer(*queueID, 1);
        return;
    case RowCommand::moveFirst: {
        // The target is the current head of the transfer's own priority group, read at this
        // moment. An empty group leaves no place to move to, and nothing happens.
        const std::vector<TransferQueueID> group = priorityGroup(model, *queueID);
        if (!group.empty())
            model.movePendingTransfer(*queueID, std::optional(group.front()));
        return;
    }
    case RowCommand::moveLast:
        // An empty optional names no transfer to go before, which is how the end is asked for.
        model.movePendingTransfer(*queueID, std::optional<TransferQueueID>());
        return;
    }
}

} // namespace

std::string rowSite(const TransferRow& row) {
    return std::visit(Overloaded{[](const DownloadJob& job) { return job.record.endpoint.host; },
                                 [](const auto& item) {
                                     return item.site;
                                 }},
                      row.payload());
}

std::string rowSummary(const WorkspaceModel& model, const TransferRow& row) {
    const std::string state = row.state();
    std::string summary = rowSite(row) + separator + state;
    if (isActiveState(state)) {
        // An active upload with all bytes sent gives its site, then "Uploading", then
        // "Verifying…", while one whose activity is just "Uploading" again stops after the state.
        const std::string activity = row.activity();
        if (activity != state)
            summary += separator + activity;
    }
    if (row.order() == 2)
        if (const std::optional<TransferQueueID> id = queueIdentity(row)) {
            const TransferQueuePriority priority = model.queuePriority(*id);
            if (priority == TransferQueuePriority::high)
                summary += std::string(separator) + "High priority";
            else if (priority == TransferQueuePriority::low)
                summary += std::string(separator) + "Low priority";
        }
    return summary;
}

std::optional<RowActions> actionsFor(WorkspaceModel& model, const TransferRow& row, bool withMenu) {
    const QString name = text(row.name());
    const std::string state = row.state();
    RowActions actions;
    actions.rowID = row.id();

    // A failed download with a name conflict and no commit pending offers Review… alone: the early
    // return leaves menu false and the entries empty, so performRowAction refuses every other
    // command.
    const auto* job = std::get_if<DownloadJob>(&row.payload());
    if (job && job->state == DownloadJob::State::failed &&
        job->record.nameConflict.value_or(false) && !job->record.commitPending.value_or(false)) {
        RowActionItem review{RowCommand::review, QStringLiteral("Review…")};
        review.accessibleName = QStringLiteral("Review filename conflict for ") + name;
        actions.inlineButton = std::move(review);
        return actions;
    }
    const auto* finder = std::get_if<FinderDownload>(&row.payload());
    // Must precede the test for "Completed" below, which would otherwise drop the row and its
    // reveal button. A completed download without a destination falls through to that test.
    if (finder && finder->state == FinderDownload::State::completed && finder->destination) {
        RowActionItem reveal{RowCommand::showInFileManager, {}, QStringLiteral("magnifyingglass")};
        reveal.help = QStringLiteral("Show in File Manager");
        reveal.accessibleName =
            QStringLiteral("Show ") + name + QStringLiteral(" in the file manager");
        actions.inlineButton = std::move(reveal);
        return actions;
    }
    if (state == "Completed")
        return std::nullopt;

    // File-manager downloads and notices get no button here, only the menu.
    if (offersInlineButtons(model)) {
        if (job)
            actions.inlineButton = downloadButton(model, *job, name);
        else if (const auto* batch = std::get_if<UploadBatch>(&row.payload()))
            actions.inlineButton = uploadButton(model, *batch, name);
    }
    actions.menu = true;
    actions.menuAccessibleName = QStringLiteral("Actions for ") + name;
    if (!withMenu)
        return actions;

    // Sections go in a fixed order: queue ordering, the error, then the kind's own items. A
    // divider follows each of the first two, which works because kindSection always adds at least
    // one entry.
    const std::optional<TransferQueueID> queueID = queueIdentity(row);
    if (queueID && model.canReorderTransfer(*queueID)) {
        actions.entries = orderingActions(model, *queueID);
        addDivider(actions.entries);
    }
    if (state == "Needs Review" && !row.detail().empty()) {
        addItem(actions.entries,
                item(RowCommand::showError, "Show Error…", "exclamationmark.circle"));
        addDivider(actions.entries);
    }
    kindSection(model, row, actions.entries);
    return actions;
}

// Searches the lists one after another and returns the first match as a copy, so the caller's row
// stays valid if a command changes the list.
std::optional<TransferRow> currentRow(const WorkspaceModel& model, const Uuid& rowID) {
    if (const auto job = std::ranges::find(model.jobs(), rowID, &DownloadJob::id);
        job != model.jobs().end())
        return TransferRow(*job);
    if (const auto download =
            std::ranges::find(model.finderDownloads(), rowID, &FinderDownload::id);
        download != model.finderDownloads().end())
        return TransferRow(*download);
    if (const auto batch = std::ranges::find(model.uploads(), rowID, &UploadBatch::id);
        batch != model.uploads().end())
        return TransferRow(*batch);
    const auto& notices = model.downloadPreparationNotices();
    if (const auto notice = std::ranges::find(notices, rowID, &DownloadPreparationNotice::id);
        notice != notices.end())
        return TransferRow(*notice);
    return std::nullopt;
}

bool performRowAction(WorkspaceModel& model, const Uuid& rowID, RowCommand command,
                      std::optional<TransferQueuePriority> priority) {
    const std::optional<TransferRow> row = currentRow(model, rowID);
    if (!row)
        return false;
    // The default withMenu is needed here, since without the entries only inline commands could be
    // found. A menu opened while a download ran may still send pauseDownload after it finished;
    // the fresh offer no longer has it, so false is returned.
    const std::optional<RowActions> actions = actionsFor(model, *row);
    if (!actions)
        return false;
    const auto offered = [&](const RowActionItem& made) {
        // Priority must match as well: a setPriority for high fits only an option carrying high,
        // and a command sent without a priority fits only items without one.
        return made.command == command && made.enabled && made.priority == priority;
    };
    bool found = actions->inlineButton && offered(*actions->inlineButton);
    for (const RowMenuEntry& entry : actions->entries) {
        found = found || (entry.kind == RowMenuEntry::Kind::item && offered(entry.item));
        // Picker options are tested apart, because the picker entry itself is not of kind item.
        found = found || std::ranges::any_of(entry.options, offered);
    }
    if (!found)
        return false;
    run(model, *row, command, priority);
    return true;
}

} // namespace tervalane
