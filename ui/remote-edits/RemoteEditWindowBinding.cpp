/*
 * Keeps the management controller informed of the window around a content widget. The binding is
 * the content's child and filters its events; showing or reparenting runs report(), which finds or
 * creates the top-level widget's window object and attaches it.
 */
#include "ui/remote-edits/RemoteEditWindowBinding.h"

#include "ui/window/WidgetWorkspaceWindow.h"
#include "workspace/RemoteEditManagement.h"

#include <QEvent>
#include <QWidget>

namespace tervalane {

RemoteEditWindowBinding::RemoteEditWindowBinding(RemoteEditManagement& management, QWidget& content)
    : QObject(&content), management_(&management), content_(&content) {
    content.installEventFilter(this);
    // The lambda captures its own guarded pointer, so it reads no member of the binding during
    // teardown.
    connect(&content, &QObject::destroyed, this, [management = management_] {
        if (management)
            management->attach(nullptr);
    });
    // Covers content that was already visible before the filter was installed.
    report();
}

bool RemoteEditWindowBinding::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ &&
        (event->type() == QEvent::Show || event->type() == QEvent::ParentChange))
        report();
    // The event is only observed; the content still receives it.
    return QObject::eventFilter(watched, event);
}

void RemoteEditWindowBinding::report() {
    if (!management_)
        return;
    if (!content_) {
        management_->attach(nullptr);
        return;
    }
    QWidget* top = content_->window();
    // One window object per top-level widget, living as long as it does.
    auto* window = top->findChild<WidgetWorkspaceWindow*>(QString(), Qt::FindDirectChildrenOnly);
    if (!window)
        window = new WidgetWorkspaceWindow(top);
    management_->attach(window);
}

} // namespace tervalane
