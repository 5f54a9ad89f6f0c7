#pragma once

#include <QObject>

namespace tervalane {

// What a workspace asks of the window that shows it. The widget side
// implements it; the model holds it weakly and never reaches a widget.
class WorkspaceWindow : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isVisible() const = 0;
    // The window has the keyboard focus of the application.
    virtual bool isKey() const = 0;
    // A window-modal sheet is open on this window.
    virtual bool hasAttachedSheet() const = 0;
    // An application-modal window is open anywhere.
    virtual bool appModalWindowOpen() const = 0;
    // What has the keyboard focus inside this window; none when nothing has.
    virtual QObject* focusOwner() const = 0;

signals:
    // The window is closing.
    void closing();
};

} // namespace tervalane
