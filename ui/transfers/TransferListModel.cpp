/*
 * Holds the shared entries behind the popover's list and turns each rebuild into the smallest
 * notice that is still right: a reset when ids, order or heights differ, otherwise dataChanged for
 * the replaced rows. Entries are compared by pointer, so this relies on the rebuild passing the
 * same pointer for an unchanged row.
 */
#include "ui/transfers/TransferListModel.h"

#include "ui/transfers/TransferPopoverRows.h"

#include <algorithm>

namespace tervalane {

TransferListModel::TransferListModel(QObject* parent) : QAbstractListModel(parent) {}

void TransferListModel::apply(std::vector<TransferListEntryPointer> entries) {
    // A row whose height changes needs a new layout too; the list view only
    // redraws a changed row in place.
    const bool sameLayout = std::ranges::equal(entries, entries_, [](const auto& a, const auto& b) {
        return a->id == b->id && (a == b || rowHeight(a->state) == rowHeight(b->state));
    });
    if (!sameLayout) {
        beginResetModel();
        entries_ = std::move(entries);
        endResetModel();
        return;
    }
    // Neighbouring changed rows go out as one range.
    int first = -1;
    // Runs one step past the end to send a range that reaches the last row. With rows 2 and 3 of
    // four replaced, step 4 emits 2 to 3.
    for (int row = 0; row <= int(entries.size()); ++row) {
        const bool made = row < int(entries.size()) && entries[row] != entries_[row];
        if (made) {
            entries_[row] = std::move(entries[row]);
            if (first < 0)
                first = row;
        } else if (first >= 0) {
            emit dataChanged(index(first), index(row - 1));
            first = -1;
        }
    }
}

void TransferListModel::setTargetedTransfer(std::optional<TransferQueueID> target) {
    if (target == targeted_)
        return;
    const std::optional<TransferQueueID> previous = targeted_;
    targeted_ = std::move(target);
    // Both the row that loses the mark and the one that gains it must be redrawn.
    for (int row = 0; row < int(entries_.size()); ++row)
        if (entries_[row]->queueID &&
            (entries_[row]->queueID == previous || entries_[row]->queueID == targeted_))
            changedRow(row);
}

int TransferListModel::rowOf(const Uuid& id) const {
    const auto found = std::ranges::find(
        entries_, id, [](const TransferListEntryPointer& entry) { return entry->id; });
    return found == entries_.end() ? -1 : int(found - entries_.begin());
}

int TransferListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(entries_.size());
}

QVariant TransferListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(entries_.size()))
        return {};
    const TransferListEntry& entry = *entries_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return entry.name;
    case Qt::AccessibleTextRole:
        return accessibleText_ ? accessibleText_(entry) : entry.name;
    case HeightRole:
        return rowHeight(entry.state);
    case TargetedRole:
        // Two empty optionals compare equal, so without the first test every row lacking a queue
        // id would read as targeted when nothing is.
        return targeted_.has_value() && entry.queueID == targeted_;
    case IdRole:
        return QString::fromStdString(entry.id.text());
    default:
        return {};
    }
}

void TransferListModel::changedRow(int row) {
    emit dataChanged(index(row), index(row));
}

} // namespace tervalane
