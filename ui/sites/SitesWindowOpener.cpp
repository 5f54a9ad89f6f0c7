/*
 * Keeps at most one Sites window: opening it again for the same workspace shows that one, another
 * workspace gets a new one.
 */
#include "ui/sites/SitesWindowOpener.h"

#include "ui/sites/SitesWindow.h"
#include "workspace/WorkspaceModel.h"

namespace tervalane {

SitesWindowOpener::SitesWindowOpener(SitesWindowModel::Windows windows)
    : windows_(std::move(windows)) {}

SitesWindowOpener::~SitesWindowOpener() {
    delete window_.data();
}

SitesWindow* SitesWindowOpener::window() const {
    return window_.data();
}

SitesWindow& SitesWindowOpener::open(WorkspaceModel& workspace) {
    if (window_ && workspace_ != &workspace) {
        window_->close();
        // With WA_DeleteOnClose, close() leaves the deletion to the event loop; deleting here
        // clears window_ at once, so the next test builds a new window.
        delete window_.data();
    }
    if (!window_) {
        window_ = new SitesWindow(workspace, windows_);
        workspace_ = &workspace;
        // Closing ends the window; the next open starts it afresh.
        window_->setAttribute(Qt::WA_DeleteOnClose);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    return *window_;
}

} // namespace tervalane
