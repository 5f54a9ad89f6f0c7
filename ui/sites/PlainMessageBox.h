#pragma once

#include <QString>
#include <functional>

class QMessageBox;
class QWidget;

namespace tervalane {

// A window-modal warning over parent whose title and message are shown as
// plain text: both may hold names and hosts that came from outside. The
// caller adds the buttons and opens it.
QMessageBox* plainMessageBox(QWidget* parent, const QString& objectName, const QString& title,
                             const QString& message);

// Such a box with one "OK" (Return and Escape), opened at once; closed runs
// when it has closed, in whatever way.
QMessageBox* openPlainAlert(QWidget* parent, const QString& objectName, const QString& title,
                            const QString& message, std::function<void()> closed);

// Such a box asking before a destructive action: the action's button and
// "Cancel", which is the default and Escape; opened at once. answered hears
// whether the action's button was pressed.
QMessageBox* openDestructiveConfirmation(QWidget* parent, const QString& objectName,
                                         const QString& title, const QString& message,
                                         const QString& action, std::function<void(bool)> answered);

} // namespace tervalane
