#pragma once

#include "workspace/WorkspaceWindow.h"

#include <QPointer>
#include <QWidget>

namespace tervalane {

// A top-level widget, or a page in a frame's tabs, as the window of a
// workspace. It is a child of that widget, so it lives exactly as long as the
// widget does. A page counts as visible and key only while it is the
// current tab of a shown, not minimised frame.
class WidgetWorkspaceWindow final : public WorkspaceWindow {
    Q_OBJECT

public:
    explicit WidgetWorkspaceWindow(QWidget* window);

    bool isVisible() const override;
    bool isKey() const override;
    bool hasAttachedSheet() const override;
    bool appModalWindowOpen() const override;
    QObject* focusOwner() const override;
    // The widget, for dialogs to attach to; none once it is gone.
    QWidget* widget() const { return window_.data(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    // A close was asked for in this turn; the hide that follows shows it was
    // accepted.
    bool closeRequested_ = false;
};

} // namespace tervalane
