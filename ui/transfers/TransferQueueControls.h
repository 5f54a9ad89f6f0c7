#pragma once

#include <QString>
#include <vector>

namespace tervalane {

class WorkspaceModel;

// The items of the popover header's "Transfer actions" menu, in order.
enum class QueueCommand {
    resumeSite,
    cancelActiveDownloads,
    cancelActiveUploads,
    cancelQueuedDownloads,
    cancelQueuedUploads,
    clearFinished,
};

struct QueueControlItem {
    QueueCommand command;
    QString title;
    QString symbol;
    bool enabled = true;
};

// The header's pause or resume button and the menu's items, as the
// workspace stands now; a divider goes before "Clear Finished".
struct QueueControls {
    QString pauseSymbol;
    QString pauseAccessibleName;
    QString pauseHelp;
    bool pauseEnabled = true;
    std::vector<QueueControlItem> items;
};

QueueControls queueControls(const WorkspaceModel& model);
// Pauses or resumes the queue when the button is enabled now.
bool togglePauseIfEnabled(WorkspaceModel& model);
// Runs the menu's command when it is enabled now; returns whether it ran.
bool performQueueCommand(WorkspaceModel& model, QueueCommand command);

} // namespace tervalane
