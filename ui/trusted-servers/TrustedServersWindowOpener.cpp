/*
 * Creates the window on demand and keeps a self-clearing pointer to it, so repeated opens reuse
 * one window until it is closed.
 */
#include "ui/trusted-servers/TrustedServersWindowOpener.h"

#include "ui/trusted-servers/TrustedServersWindow.h"

namespace tervalane {

TrustedServersWindowOpener::TrustedServersWindowOpener(WorkspaceModel& root) : root_(root) {}

TrustedServersWindowOpener::~TrustedServersWindowOpener() {
    // The window has no parent, so it is deleted here if still open; the pointer is null after a
    // close, and deleting null does nothing.
    delete window_.data();
}

TrustedServersWindow* TrustedServersWindowOpener::window() const {
    return window_.data();
}

TrustedServersWindow& TrustedServersWindowOpener::open() {
    if (!window_) {
        window_ = new TrustedServersWindow(root_);
        // Closing ends the window; the next open starts it afresh.
        window_->setAttribute(Qt::WA_DeleteOnClose);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    return *window_;
}

} // namespace tervalane
