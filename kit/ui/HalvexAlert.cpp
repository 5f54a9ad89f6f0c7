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
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (sheet) {
        box->open();
    } else {
        // open() would make it window-modal; shown without waiting either way.
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
        box->raise();
        box->activateWindow();
    }
    return box;
}

} // namespace halvex
