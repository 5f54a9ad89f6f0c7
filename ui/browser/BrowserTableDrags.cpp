#include "ui/browser/BrowserTable.h"
#include "ui/browser/FileTable.h"
#include "ui/browser/FileTableModel.h"
#include "ui/browser/RemoteFilePromise.h"

#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <sys/stat.h>

// The pane's side of drags and drops: local rows go out as file URLs, server
// rows as the source table's dragged selection (and, for one row, a promise
// to other programs); drops are checked by the rules below and handed to the
// workspace, which downloads, uploads, copies or opens a folder.

namespace tervalane {

namespace {

// At most this many server items in one drag between panes.
constexpr std::size_t mostDraggedEntries = 100'000;

// The dragged server rows when the drag comes from one of our tables.
const PromisedSelection* draggedSelection(const QDropEvent& event) {
    const auto* source = qobject_cast<const FileTable*>(event.source());
    return source && source->dragSelection ? &*source->dragSelection : nullptr;
}

// The drag's file URLs as local paths, in drag order; other URLs are left out.
std::vector<std::string> droppedFiles(const QDropEvent& event) {
    std::vector<std::string> paths;
    if (const QMimeData* data = event.mimeData())
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    return paths;
}

bool transferable(const RemoteEntry& entry) {
    return entry.kind() == EntryKind::file || entry.kind() == EntryKind::directory;
}

} // namespace

std::optional<FileRow> BrowserTable::dropTarget(int row) const {
    const std::vector<FileRow>& rows = model_->rows();
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size() ||
        rows[static_cast<std::size_t>(row)].kind() != EntryKind::directory)
        return std::nullopt;
    return rows[static_cast<std::size_t>(row)];
}

QMimeData* BrowserTable::dragData(const std::vector<int>& rows) {
    const std::vector<FileRow>& shown = model_->rows();
    std::vector<const FileRow*> dragged;
    for (int row : rows)
        if (row >= 0 && static_cast<std::size_t>(row) < shown.size())
            dragged.push_back(&shown[static_cast<std::size_t>(row)]);
    if (pane_ == Pane::local) {
        QList<QUrl> urls;
        for (const FileRow* row : dragged)
            if (const std::optional<std::string> path = workspace_.authorizedLocalItem(*row))
                urls.push_back(
                    QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(*path))));
        if (urls.isEmpty())
            return nullptr;
        auto* data = new QMimeData;
        data->setUrls(urls);
        return data;
    }
    const std::optional<Connection>& connection = workspace_.connection();
    if (!connection)
        return nullptr;
    std::vector<const RemoteEntry*> offered;
    for (const FileRow* row : dragged)
        if (row->remoteEntry && transferable(*row->remoteEntry))
            offered.push_back(&*row->remoteEntry);
    if (offered.empty())
        return nullptr;
    // One item can be promised to another program; several only move
    // between our panes, through the dragged selection.
    if (offered.size() == 1) {
        auto* promise = new RemoteFilePromise(*offered.front(), workspace_.remotePath(),
                                              *connection, workspace_);
        // Qt makes the window a drag speaks from only once the drag runs.
        QTimer::singleShot(0, promise, [promise, table = QPointer<FileTable>(table_)] {
            if (table && table->dragSelection)
                promise->offerDirectSave();
        });
        return promise;
    }
    return new QMimeData;
}

void BrowserTable::dragStarted(const std::vector<int>& rows) {
    const std::optional<Connection>& connection = workspace_.connection();
    if (pane_ != Pane::remote || !connection)
        return;
    const std::vector<FileRow>& shown = model_->rows();
    std::vector<RemoteEntry> entries;
    for (int row : rows)
        if (row >= 0 && static_cast<std::size_t>(row) < shown.size() &&
            shown[static_cast<std::size_t>(row)].remoteEntry)
            entries.push_back(*shown[static_cast<std::size_t>(row)].remoteEntry);
    table_->dragSelection =
        PromisedSelection{workspace_.remotePath(), std::move(entries), *connection};
}

std::optional<int> BrowserTable::validateDrop(const QDropEvent& event,
                                              std::optional<int> proposed) {
    if (workspace_.remoteBusy() || workspace_.localBusy())
        return std::nullopt;
    // No drops within one pane.
    if (event.source() == table_)
        return std::nullopt;
    const std::optional<FileRow> target = proposed ? dropTarget(*proposed) : std::nullopt;
    const PromisedSelection* selection = draggedSelection(event);
    if (pane_ == Pane::local && selection) {
        const std::optional<std::string> destination =
            target ? workspace_.authorizedLocalItem(*target) : workspace_.localDirectory();
        if (!destination || !workspace_.canReceiveRemoteDrag(*selection, *destination))
            return std::nullopt;
        return target ? *proposed : -1;
    }
    if (!workspace_.quiescent())
        return std::nullopt;
    if (pane_ == Pane::local && !workspace_.localDirectory()) {
        const std::vector<std::string> files = droppedFiles(event);
        struct stat status {};
        if (files.size() != 1 || ::lstat(files.front().c_str(), &status) != 0 ||
            !S_ISDIR(status.st_mode))
            return std::nullopt;
        return -1;
    }
    const std::optional<Connection>& connection = workspace_.connection();
    if (pane_ == Pane::remote && !connection)
        return std::nullopt;
    if (selection && pane_ == Pane::remote) {
        if (selection->entries.empty() || selection->entries.size() > mostDraggedEntries ||
            !std::ranges::all_of(selection->entries, transferable) ||
            !TransferRecord::Endpoint(selection->connection).matches(*connection))
            return std::nullopt;
        // Never into one of the dragged folders themselves.
        if (target && target->remoteEntry && selection->remote == workspace_.remotePath() &&
            std::ranges::find(selection->entries, *target->remoteEntry) != selection->entries.end())
            return std::nullopt;
    }
    // Only file URLs come in from other programs.
    if (!selection && droppedFiles(event).empty())
        return std::nullopt;
    return target ? *proposed : -1;
}

bool BrowserTable::acceptDrop(const QDropEvent& event, int row) {
    const std::optional<FileRow> target = dropTarget(row);
    if (const PromisedSelection* selection = draggedSelection(event)) {
        if (pane_ == Pane::remote) {
            if (target && !target->remoteEntry)
                return false;
            return workspace_.prepareRemotePaste(*selection,
                                                 target ? target->remoteEntry : std::nullopt);
        }
        const std::optional<std::string> destination =
            target ? workspace_.authorizedLocalItem(*target) : workspace_.localDirectory();
        return destination && workspace_.receiveRemoteDrag(*selection, *destination);
    }
    return workspace_.receiveDrop(droppedFiles(event), {}, pane_, target);
}

} // namespace tervalane
