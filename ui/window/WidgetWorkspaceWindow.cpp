/*
 * Answers a workspace's questions about its window from the live state of Qt widgets, and turns an
 * accepted close of its widget into closing(). The queries on that widget go through a guarded
 * pointer and give false or null once it is gone. The close is recognised by an event filter that
 * the constructor installs.
 */
#include "ui/window/WidgetWorkspaceWindow.h"

#include "platform/qt/EventLoop.h"

#include <QApplication>
#include <QEvent>

namespace tervalane {

WidgetWorkspaceWindow::WidgetWorkspaceWindow(QWidget* window)
    : WorkspaceWindow(window), window_(window) {
    window->installEventFilter(this);
}

bool WidgetWorkspaceWindow::isVisible() const {
    // A page in a frame's tabs is hidden while another tab is current.
    return window_ && window_->isVisible() && !window_->window()->isMinimized();
}

bool WidgetWorkspaceWindow::isKey() const {
    return isVisible() && window_->isActiveWindow();
}

bool WidgetWorkspaceWindow::hasAttachedSheet() const {
    if (!window_)
        return false;
    // The search goes through all descendants, so a dialog attached to a nested widget counts too.
    for (const QWidget* child : window_->findChildren<QWidget*>())
        if (child->isWindow() && child->isVisible() && child->windowModality() == Qt::WindowModal)
            return true;
    return false;
}

bool WidgetWorkspaceWindow::appModalWindowOpen() const {
    for (const QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowModality() == Qt::ApplicationModal)
            return true;
    return false;
}

QObject* WidgetWorkspaceWindow::focusOwner() const {
    return window_ ? window_->focusWidget() : nullptr;
}

bool WidgetWorkspaceWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        if (event->type() == QEvent::Close) {
            // The window may still refuse the close; only the hide it causes
            // within the same call tells.
            closeRequested_ = true;
            // Forgets a refused close, so that a later hide, such as a switch to another tab,
            // isn't taken for one.
            postTo(this, [this] { closeRequested_ = false; });
        } else if (event->type() == QEvent::Hide && closeRequested_) {
            closeRequested_ = false;
            emit closing();
        }
    }
    return WorkspaceWindow::eventFilter(watched, event);
}

} // namespace tervalane
