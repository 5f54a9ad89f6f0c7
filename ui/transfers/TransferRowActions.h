#pragma once

#include "platform/Uuid.h"
#include "store/TransferQueueRecords.h"
#include "ui/transfers/TransferRow.h"

#include <QString>
#include <optional>
#include <vector>

namespace tervalane {

class WorkspaceModel;

// What one control of a transfer row asks the workspace for.
enum class RowCommand {
    review,
    showInFileManager,
    retryDownload,
    resumeUpload,
    showError,
    pauseDownload,
    cancelDownload,
    discardPartial,
    cancelFinderDownload,
    removeFinderDownload,
    cancelUpload,
    cancelPreparation,
    removeNotice,
    setPriority,
    moveEarlier,
    moveLater,
    moveFirst,
    moveLast,
};

// One button or menu item of a row: what it shows, whether it may be used
// now, and the command it runs for the row.
struct RowActionItem {
    RowActionItem(RowCommand command, QString title, QString symbol = {}, bool enabled = true)
        : command(command), title(std::move(title)), symbol(std::move(symbol)), enabled(enabled) {}

    RowCommand command;
    QString title;
    // A symbol name of the kit's table; empty for a text-only button.
    QString symbol;
    bool enabled = true;
    QString accessibleName;
    QString help;
    // The option of the Priority picker, checked when it is the current one.
    std::optional<TransferQueuePriority> priority;
    bool checked = false;
};

// One line of a row's Actions menu.
struct RowMenuEntry {
    enum class Kind { item, divider, note, picker };
    Kind kind = Kind::item;
    // The item; a note's text or a picker's title in its title.
    RowActionItem item{RowCommand::review, {}};
    // The picker's exclusive options.
    std::vector<RowActionItem> options;
};

// The controls of one row. The menu's entries are worked out only when
// asked for, as they read the whole pending queue.
struct RowActions {
    Uuid rowID;
    std::optional<RowActionItem> inlineButton;
    bool menu = false;
    QString menuAccessibleName;
    std::vector<RowMenuEntry> entries;
};

// The row's site: a download's server host, the others' own site text.
std::string rowSite(const TransferRow& row);
// Site, state, the activity of an active row when it says more, and the
// priority of a waiting queue row that is not normal, joined by " · ".
std::string rowSummary(const WorkspaceModel& model, const TransferRow& row);

// None for a row that offers no control (a completed one). With withMenu,
// the Actions menu's entries too.
std::optional<RowActions> actionsFor(WorkspaceModel& model, const TransferRow& row,
                                     bool withMenu = true);

// The row of that id as the workspace lists it now, if it still does.
std::optional<TransferRow> currentRow(const WorkspaceModel& model, const Uuid& rowID);
// Runs command on the row of rowID when its controls, worked out again now,
// still offer it enabled (for setPriority, the option of that priority);
// returns whether it ran.
bool performRowAction(WorkspaceModel& model, const Uuid& rowID, RowCommand command,
                      std::optional<TransferQueuePriority> priority = std::nullopt);

} // namespace tervalane
