#pragma once

#include "platform/Uuid.h"

#include <QAbstractTableModel>
#include <optional>
#include <vector>

namespace tervalane {

class WorkspaceModel;

// The Remote Edits window's rows: one per working copy of the workspace, in
// its order, with the columns File (the server path as tooltip), Server and
// Status (itself as tooltip). Follows the workspace's changes; the rows are
// reset only when the list of ids changed.
class RemoteEditsTableModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { file, server, status, columns };

    explicit RemoteEditsTableModel(WorkspaceModel& workspace, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The row of the edit with this id, or -1.
    int rowOf(const std::optional<Uuid>& id) const;
    std::optional<Uuid> idAt(int row) const;

private:
    void follow();

    WorkspaceModel& workspace_;
    std::vector<Uuid> ids_;
};

} // namespace tervalane
