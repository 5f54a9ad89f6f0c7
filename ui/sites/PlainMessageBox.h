#pragma once

#include <QString>

class QMessageBox;
class QWidget;

namespace tervalane {

// A window-modal warning over parent whose title and message are shown as
// plain text: both may hold names and hosts that came from outside. The
// caller adds the buttons and opens it.
QMessageBox* plainMessageBox(QWidget* parent, const QString& objectName, const QString& title,
                             const QString& message);

} // namespace tervalane
