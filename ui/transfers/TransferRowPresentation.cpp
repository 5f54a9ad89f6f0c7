/*
 * Gathers what a row shows into one plain structure, from the stored entry and from the
 * workspace's present state. The accessible text is built from that same structure, so what is
 * read aloud follows what is painted.
 */
#include "ui/transfers/TransferRowPresentation.h"

#include "ui/common/ByteCountText.h"
#include "ui/transfers/PercentText.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>

namespace tervalane {

TransferRowPresentation presentRow(WorkspaceModel& model, const TransferListEntry& entry) {
    TransferRowPresentation shown;
    const bool active = isActiveState(entry.state);
    shown.dragHandle = entry.queueID && model.canReorderTransfer(*entry.queueID);
    // Uploads are recognised by their place in the payload variant, so reordering its alternatives
    // would break this.
    shown.upload = entry.row.payload().index() == 2;
    shown.tint = !active        ? TransferRowPresentation::Tint::secondary
                 : shown.upload ? TransferRowPresentation::Tint::upload
                                : TransferRowPresentation::Tint::accent;
    shown.name = entry.name;
    shown.summary = QString::fromStdString(rowSummary(model, entry.row));
    if (entry.state == "Needs Review")
        shown.reviewDetail = entry.detail;
    // Known byte counts give a bar even to a row that is not active; without them only an active
    // row shows progress. With 3 of 12 bytes received the share is 0.25.
    if (entry.bytes) {
        const double share = double(entry.bytes->received) / double(entry.bytes->total);
        // An upload may report more than its total: the text says so, the
        // bar stops at full.
        shown.percent = percentText(share);
        shown.progress = TransferRowPresentation::Progress::bar;
        shown.fraction = std::clamp(share, 0.0, 1.0);
        shown.progressText = byteCountText(entry.bytes->received) + QStringLiteral(" of ") +
                             byteCountText(entry.bytes->total);
    } else if (active) {
        shown.progress = TransferRowPresentation::Progress::indeterminate;
    }
    // An active row shows its activity even if that is empty, in which case helpEvent shows no
    // tip.
    shown.toolTip = active ? entry.activity : !entry.detail.isEmpty() ? entry.detail : entry.name;
    // The menu's entries are left out here; makeTransferRowMenu asks for them when the menu is
    // built.
    shown.actions = actionsFor(model, entry.row, false);
    return shown;
}

// Parts are joined in a fixed order, and those the row does not show are left out, except that
// name, summary and direction are always there.
QString rowAccessibleText(WorkspaceModel& model, const TransferListEntry& entry) {
    const TransferRowPresentation shown = presentRow(model, entry);
    QStringList parts{shown.name, shown.summary};
    if (!shown.reviewDetail.isEmpty())
        parts << shown.reviewDetail;
    parts << (shown.upload ? QStringLiteral("Upload") : QStringLiteral("Download"));
    if (shown.progress == TransferRowPresentation::Progress::bar)
        parts << QStringLiteral("Transfer progress ") + shown.percent;
    else if (shown.progress == TransferRowPresentation::Progress::indeterminate)
        parts << QStringLiteral("Transfer in progress");
    if (shown.dragHandle)
        parts << QStringLiteral("Reorder ") + shown.name;
    if (shown.actions) {
        // An icon button has no title, so its accessible name is preferred and the title serves
        // when that is empty.
        if (const auto& button = shown.actions->inlineButton)
            parts << (button->accessibleName.isEmpty() ? button->title : button->accessibleName);
        if (shown.actions->menu)
            parts << shown.actions->menuAccessibleName;
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace tervalane
