#include "platform/qt/EventLoop.h"
#include "ui/browser/BrowserTable.h"
#include "ui/browser/FileTable.h"

#include <QApplication>

// The keyboard focus that the workspace asks for. The workspace holds no
// widgets, so the table looks at its window and hands back only whether it
// took the focus; the request then ends either way. The focus moves only
// when nothing else took it in between: a click elsewhere or a sheet that
// opened wins over the request.

namespace tervalane {

void BrowserTable::scheduleRequestedFocus() {
    if (!table_->isVisible())
        return;
    const auto& request = workspace_.browserFocusRequest();
    if (!request || request->pane() != pane_)
        return;
    // Each request is looked at once, however many updates pass meanwhile.
    if (scheduledFocusRequest_ == request->id())
        return;
    scheduledFocusRequest_ = request->id();
    postTo(this, [this, id = request->id()] { completeFocus(id); });
}

bool BrowserTable::tableTakesFocus() const {
    return table_->isVisible() && table_->isEnabled() && table_->focusPolicy() != Qt::NoFocus;
}

void BrowserTable::completeFocus(Uuid id) {
    const auto request = workspace_.browserFocusRequest();
    if (!request || request->id() != id)
        return;
    const WorkspaceWindow* window = request->window();
    // A WorkspaceWindow lives as a child of the widget it stands for.
    const bool sameWindow =
        window && window == workspace_.workspaceWindow() && window->parent() == table_->window();
    const bool paneShown = pane_ == Pane::remote || workspace_.showLocalBrowser();
    bool tookFocus = false;
    if (!workspace_.closedWindow() && sameWindow && window->isKey() &&
        !window->hasAttachedSheet() && !window->appModalWindowOpen() &&
        window->focusOwner() == request->previousResponder() && paneShown && tableTakesFocus()) {
        table_->setFocus(Qt::OtherFocusReason);
        tookFocus = QApplication::focusWidget() == table_;
    }
    workspace_.finishBrowserFocus(id, tookFocus);
}

void BrowserTable::followHiddenLocalPane() {
    const bool justHidden = localBrowserWasVisible_ && !workspace_.showLocalBrowser();
    localBrowserWasVisible_ = workspace_.showLocalBrowser();
    if (!justHidden || pane_ != Pane::remote || !table_->window()->isActiveWindow())
        return;
    // The focus the hidden pane had would go nowhere; the remote table takes
    // it on the next turn unless something else took it first.
    // A focus widget deleted with the hidden pane counts as none.
    QPointer<QWidget> previous = QApplication::focusWidget();
    QPointer<BrowserTable> self(this);
    postTo(this, [self, previous] {
        if (!self)
            return;
        QWidget* window = self->table_->window();
        if (window->isActiveWindow() && !QApplication::activeModalWidget() &&
            !self->workspace_.showLocalBrowser() && QApplication::focusWidget() == previous.data())
            self->table_->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace tervalane
