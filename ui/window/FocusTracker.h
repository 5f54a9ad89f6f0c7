#pragma once

#include <QObject>
#include <QPointer>
#include <vector>

namespace tervalane {

class WorkspaceFrame;
class WorkspaceModel;

// The workspace frames in the order they were last active, the most recent
// first; a frame never active yet comes after those that were.
class FocusTracker final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    void add(WorkspaceFrame& frame);
    void activated(WorkspaceFrame& frame);
    // The frames still open, in activation order.
    std::vector<WorkspaceFrame*> frames() const;
    WorkspaceFrame* lastActive() const;
    WorkspaceFrame* firstVisible() const;

    // The frame a new page of the workspace joins as a tab: none for a
    // window of its own. A tab joins its parent's frame while that is shown,
    // else the first shown frame; asking takes the workspace's wish.
    WorkspaceFrame* frameForPage(WorkspaceModel& workspace);

private:
    std::vector<QPointer<WorkspaceFrame>> order_;
};

} // namespace tervalane
