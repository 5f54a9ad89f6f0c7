#pragma once

#include "platform/Uuid.h"
#include "store/TransferQueueRecords.h"
#include "ui/transfers/TransferListEntry.h"

#include <QAbstractListModel>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace tervalane {

// The popover's rows for a list view and its one painting delegate. apply()
// takes a new rebuild: in the same order of ids and heights only the rows
// whose entries were made again report dataChanged; any other change is one
// reset.
class TransferListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        // 72, 80 or 49, from the state alone.
        HeightRole = Qt::UserRole + 1,
        // The row is the waiting row a reordering drag hovers over.
        TargetedRole,
        IdRole,
    };

    explicit TransferListModel(QObject* parent = nullptr);

    void apply(std::vector<TransferListEntryPointer> entries);
    const std::vector<TransferListEntryPointer>& entries() const { return entries_; }
    void setTargetedTransfer(std::optional<TransferQueueID> target);
    // What Qt::AccessibleTextRole reads of a row; the name without it.
    void setAccessibleText(std::function<QString(const TransferListEntry&)> text) {
        accessibleText_ = std::move(text);
    }
    // The row of id, or -1.
    int rowOf(const Uuid& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void changedRow(int row);

    std::vector<TransferListEntryPointer> entries_;
    std::optional<TransferQueueID> targeted_;
    std::function<QString(const TransferListEntry&)> accessibleText_;
};

} // namespace tervalane
