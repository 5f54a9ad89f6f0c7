/*
 * Opens further workspaces as children and decides which workspace an auxiliary window works on.
 * The targets are kept on the root as window ids rather than pointers, so a child that has gone is
 * noticed at lookup.
 */
#include "platform/qt/EventLoop.h"
#include "workspace/ConnectionAvailabilityError.h"
#include "workspace/WorkspaceModel.h"

namespace tervalane {

std::optional<Uuid> WorkspaceModel::newWorkspace(bool tab) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // With seven sessions reserved an eighth may still open; with eight the request is refused.
    if (reservedSessions() > 7) {
        setError(ConnectionAvailabilityError(ConnectionAvailabilityError::Case::sessionLimit)
                     .description());
        return std::nullopt;
    }
    WorkspaceModel& child = registerChild();
    child.setAttachAsTab(tab);
    if (tab)
        child.setTabParentWindow(workspaceWindow_);
    return child.windowID();
}

void WorkspaceModel::prepareAuxiliaryWindow(AuxiliaryWindow kind) {
    TERVALANE_ASSERT_MAIN_THREAD();
    WorkspaceModel& owner = root();
    // A closed window cannot be a target, so the root takes its place.
    owner.auxiliaryTargets_.insert_or_assign(kind, closedWindow_ ? owner.windowID_ : windowID_);
    emit owner.changed();
}

WorkspaceModel* WorkspaceModel::workspaceForAuxiliaryWindow(AuxiliaryWindow kind) {
    TERVALANE_ASSERT_MAIN_THREAD();
    WorkspaceModel& owner = root();
    auto target = owner.auxiliaryTargets_.find(kind);
    // A kind that was never prepared also falls to the root, whereas a target that has closed or
    // gone gives null.
    if (target == owner.auxiliaryTargets_.end() || target->second == owner.windowID_)
        return &owner;
    auto child = owner.childWindows_.find(target->second);
    if (child != owner.childWindows_.end() && !child->second->closedWindow_)
        return child->second.get();
    return nullptr;
}

} // namespace tervalane
