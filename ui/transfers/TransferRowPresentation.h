#pragma once

#include "ui/transfers/TransferListEntry.h"
#include "ui/transfers/TransferRowActions.h"

#include <QString>
#include <optional>

namespace tervalane {

class WorkspaceModel;

// What one row of the popover's list draws, as the workspace stands now:
// worked out for each painting, as the queue's priorities and writes in
// flight change it without changing the row.
struct TransferRowPresentation {
    enum class Tint { upload, accent, secondary };
    enum class Progress { none, bar, indeterminate };

    // A waiting transfer that can be dragged before another.
    bool dragHandle = false;
    bool upload = false;
    Tint tint = Tint::secondary;
    QString name;
    // The received share as a percentage, while the size is known.
    QString percent;
    QString summary;
    // Needing review: the detail, in at most two lines.
    QString reviewDetail;
    Progress progress = Progress::none;
    // The bar's share, 0…1.
    double fraction = 0;
    // "4.2 MB of 10 MB".
    QString progressText;
    QString toolTip;
    // Without the menu's entries.
    std::optional<RowActions> actions;
};

TransferRowPresentation presentRow(WorkspaceModel& model, const TransferListEntry& entry);
// The row as an assistive tool reads it: name, summary, and the labels of
// its handle, inline button and Actions menu.
QString rowAccessibleText(WorkspaceModel& model, const TransferListEntry& entry);

} // namespace tervalane
