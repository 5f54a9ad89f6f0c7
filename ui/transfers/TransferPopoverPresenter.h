#pragma once

#include "platform/Uuid.h"
#include "store/TransferQueueRecords.h"
#include "ui/transfers/TransferListModel.h"
#include "ui/transfers/TransferPopoverRows.h"
#include "ui/transfers/TransferQueueCounts.h"
#include "ui/transfers/TransferQueuePositions.h"
#include "ui/transfers/TransferRowGathering.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace tervalane {

class WorkspaceModel;

// The transfers popover's state and what it shows, over one workspace. While
// shown, it rebuilds the rows at most once per 250 ms on the workspace's
// timers: the first change after a quiet period at once, the changes that
// follow within the period together at its end. Hidden, it does nothing.
class TransferPopoverPresenter final : public QObject {
    Q_OBJECT

public:
    struct EmptyState {
        QString title;
        QString description;
    };

    static constexpr std::int64_t rebuildMilliseconds = 250;

    explicit TransferPopoverPresenter(WorkspaceModel& model, QObject* parent = nullptr);

    WorkspaceModel& model() const { return model_; }
    TransferListModel& list() { return list_; }
    const TransferListModel& list() const { return list_; }

    // Showing starts at All, moves to Issues when only failures remain, and
    // rebuilds at once.
    void setShown(bool shown);
    bool shown() const { return shown_; }

    TransferFilter filter() const { return filter_; }
    // Rebuilds at once.
    void setFilter(TransferFilter filter);
    const std::optional<TransferQueueID>& targetedTransfer() const { return targeted_; }
    void setTargetedTransfer(std::optional<TransferQueueID> target);

    // As of the last rebuild.
    const TransferQueueCounts& counts() const { return counts_; }
    int listHeight() const { return listHeight_; }
    bool showsOfflineNotice() const { return !counts_.online; }
    bool showsPreparingIndicator() const;
    // Only without rows, unless the preparing indicator stands in.
    std::optional<EmptyState> emptyState() const;
    // Counts the rebuilds done, for the views and tests that follow them.
    std::int64_t rebuilds() const { return rebuilds_; }

signals:
    // After every rebuild and every filter change.
    void changed();

private:
    void modelChanged();
    void periodEnded();
    void rebuild();
    std::vector<TransferListEntryPointer> sortedRows();
    std::vector<Uuid> preparingNotices() const;

    WorkspaceModel& model_;
    TransferListModel list_;
    TransferRowGathering gathering_;
    TransferQueuePositions positions_;
    bool shown_ = false;
    TransferFilter filter_ = TransferFilter::all;
    std::optional<TransferQueueID> targeted_;
    TransferQueueCounts counts_;
    int listHeight_ = 0;
    std::int64_t rebuilds_ = 0;
    // A rebuild period runs; a change within it waits for its end.
    bool periodRunning_ = false;
    bool changedInPeriod_ = false;
    // Bumped by hiding, so a period started before ends without a rebuild.
    std::uint64_t showing_ = 0;
    std::vector<Uuid> preparing_;
    // The list's order holds until the filter, the queue or a row's sort
    // keys change.
    bool sortedValid_ = false;
};

} // namespace tervalane
