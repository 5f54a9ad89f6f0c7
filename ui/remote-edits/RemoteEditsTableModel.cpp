/*
 * Presents the workspace's edits as a flat table whose row numbers are positions in the edit list.
 * ids_ is that list as the views last heard of it: row counts and id lookups read it, while cell
 * texts come from the live workspace. The workspace's change signal leads to follow(), which
 * brings ids_ up to date and tells the views either to start over or to repaint.
 */
#include "ui/remote-edits/RemoteEditsTableModel.h"

#include "ui/remote-edits/RemoteEditTexts.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>

namespace tervalane {

namespace {

std::vector<Uuid> idsOf(const WorkspaceModel& workspace) {
    std::vector<Uuid> ids;
    for (const RemoteEdit& edit : workspace.edits())
        ids.push_back(edit.id());
    return ids;
}

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

} // namespace

RemoteEditsTableModel::RemoteEditsTableModel(WorkspaceModel& workspace, QObject* parent)
    : QAbstractTableModel(parent), workspace_(workspace), ids_(idsOf(workspace)) {
    connect(&workspace_, &WorkspaceModel::changed, this, &RemoteEditsTableModel::follow);
}

// The comparison is ordered, so a mere reordering resets the rows as well. With equal ids the
// contents may still differ, so the whole table is reported: two edits give the range from (0, 0)
// to (1, 2).
void RemoteEditsTableModel::follow() {
    std::vector<Uuid> ids = idsOf(workspace_);
    if (ids != ids_) {
        beginResetModel();
        ids_ = std::move(ids);
        endResetModel();
        return;
    }
    if (!ids_.empty())
        emit dataChanged(index(0, 0), index(int(ids_.size()) - 1, Column::columns - 1));
}

// A table's cells have no children, so a valid parent has no rows.
int RemoteEditsTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(ids_.size());
}

int RemoteEditsTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Column::columns;
}

QVariant RemoteEditsTableModel::data(const QModelIndex& index, int role) const {
    // Between a change of the workspace and follow() the views may still ask for a row that has
    // gone, so the row is checked against the live list and not against ids_.
    if (!index.isValid() || index.row() >= int(workspace_.edits().size()))
        return {};
    const RemoteEdit& edit = workspace_.edits()[std::size_t(index.row())];
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case Column::file:
        return role == Qt::DisplayRole ? text(edit.original().name())
                                       : text(remoteEditServerPath(edit));
    case Column::server:
        return role == Qt::DisplayRole ? text(edit.endpoint().host) : QVariant();
    case Column::status:
        return text(remoteEditStatusText(workspace_, edit));
    default:
        return {};
    }
}

QVariant RemoteEditsTableModel::headerData(int section, Qt::Orientation orientation,
                                           int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Column::file:
        return QStringLiteral("File");
    case Column::server:
        return QStringLiteral("Server");
    case Column::status:
        return QStringLiteral("Status");
    default:
        return {};
    }
}

int RemoteEditsTableModel::rowOf(const std::optional<Uuid>& id) const {
    if (!id)
        return -1;
    const auto found = std::ranges::find(ids_, *id);
    return found == ids_.end() ? -1 : int(found - ids_.begin());
}

// An invalid index has row -1, so a view that loses its current row gets no id here.
std::optional<Uuid> RemoteEditsTableModel::idAt(int row) const {
    if (row < 0 || row >= int(ids_.size()))
        return std::nullopt;
    return ids_[std::size_t(row)];
}

} // namespace tervalane
