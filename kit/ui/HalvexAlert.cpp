#include "kit/ui/HalvexAlert.h"

#include <QWidget>

namespace halvex {

QMessageBox* halvexAlert(QWidget* window, const QString& title, const QString& message,
                         QMessageBox::Icon icon) {
    const bool sheet = window && window->isVisible();
    auto* box = new QMessageBox(sheet ? window : nullptr);
    box->setIcon(icon);
    // Title in the main text, as the kit's alerts have it.
    box->setText(title);
    box->setInformativeText(message);
    box->setStandardButtons(QMessageBox::Ok);
    box->setWindowModality(sheet ? Qt::WindowModal : Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    if (!sheet) {
        box->raise();
        box->activateWindow();
    }
    return box;
}

} // namespace halvex
