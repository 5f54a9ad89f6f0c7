/*
 * Keeps the frames in one list ordered by last activation and picks from it the frame a new page
 * should join. Both writers drop entries whose frame is gone, while the readers only skip them.
 */
#include "ui/window/FocusTracker.h"

#include "ui/window/WidgetWorkspaceWindow.h"
#include "ui/window/WorkspaceFrame.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>

namespace tervalane {

namespace {

bool shown(const WorkspaceFrame* frame) {
    // Null counts as not shown, so a failed cast can be passed straight in.
    return frame && frame->isVisible() && !frame->isMinimized();
}

} // namespace

void FocusTracker::add(WorkspaceFrame& frame) {
    std::erase_if(order_, [](const auto& entry) { return !entry; });
    if (std::ranges::none_of(order_, [&](const auto& entry) { return entry == &frame; }))
        order_.emplace_back(&frame);
}

void FocusTracker::activated(WorkspaceFrame& frame) {
    // Removed before being put in front, so a frame never stands twice: A, B, C becomes C, A, B
    // when C is activated.
    std::erase_if(order_, [&](const auto& entry) { return !entry || entry == &frame; });
    order_.emplace(order_.begin(), &frame);
}

std::vector<WorkspaceFrame*> FocusTracker::frames() const {
    std::vector<WorkspaceFrame*> open;
    for (const auto& frame : order_)
        if (frame)
            open.push_back(frame.data());
    return open;
}

WorkspaceFrame* FocusTracker::lastActive() const {
    const std::vector<WorkspaceFrame*> open = frames();
    return open.empty() ? nullptr : open.front();
}

WorkspaceFrame* FocusTracker::firstVisible() const {
    for (WorkspaceFrame* frame : frames())
        if (shown(frame))
            return frame;
    return nullptr;
}

WorkspaceFrame* FocusTracker::frameForPage(WorkspaceModel& workspace) {
    if (!workspace.attachAsTab())
        return nullptr;
    // The wish and the parent are cleared before any frame is looked for, so one request serves
    // one page even if no frame is found.
    workspace.setAttachAsTab(false);
    auto* parent = qobject_cast<WidgetWorkspaceWindow*>(workspace.tabParentWindow());
    workspace.setTabParentWindow(nullptr);
    if (parent && parent->widget()) {
        auto* frame = qobject_cast<WorkspaceFrame*>(parent->widget()->window());
        if (shown(frame))
            return frame;
    }
    return firstVisible();
}

} // namespace tervalane
