#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace halvex {

// A kit alert, opened without waiting for it: a sheet (window-modal) on the
// kit window it belongs to while that window is on screen, else an
// application-modal alert brought to the front. Returns the box, which
// deletes itself when answered.
QMessageBox* halvexAlert(QWidget* window, const QString& title, const QString& message,
                         QMessageBox::Icon icon = QMessageBox::Warning);

} // namespace halvex
