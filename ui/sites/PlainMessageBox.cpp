/*
 * Builds window-modal message boxes and opens them without blocking the caller. Both opening
 * functions start from the same plain-text box, add their buttons, connect to its finished signal
 * and only then open it; the answer arrives later through the callback. A box deletes itself once
 * finished, so a caller must not keep the returned pointer beyond that.
 */
#include "ui/sites/PlainMessageBox.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace tervalane {

QMessageBox* plainMessageBox(QWidget* parent, const QString& objectName, const QString& title,
                             const QString& message) {
    auto* box = new QMessageBox(parent);
    box->setObjectName(objectName);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    // Must come before the lookup below, since Qt creates that label only when informative text is
    // set.
    box->setInformativeText(message);
    // The box's format does not reach the label of the informative text.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    return box;
}

QMessageBox* openPlainAlert(QWidget* parent, const QString& objectName, const QString& title,
                            const QString& message, std::function<void()> closed) {
    QMessageBox* box = plainMessageBox(parent, objectName, title, message);
    QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    // The signal comes from the box itself, so the box is released with deleteLater and stays
    // valid while the callback runs.
    QObject::connect(box, &QDialog::finished, box, [box, closed = std::move(closed)](int) {
        box->deleteLater();
        closed();
    });
    box->open();
    return box;
}

QMessageBox* openDestructiveConfirmation(QWidget* parent, const QString& objectName,
                                         const QString& title, const QString& message,
                                         const QString& action,
                                         std::function<void(bool)> answered) {
    QMessageBox* box = plainMessageBox(parent, objectName, title, message);
    QPushButton* act = box->addButton(action, QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Otherwise the button would become the default when it gets the focus, and Return would carry
    // out the action.
    act->setAutoDefault(false);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    QObject::connect(box, &QDialog::finished, box, [box, act, answered = std::move(answered)](int) {
        // Compares the button, because the result code says nothing dependable about custom
        // buttons. Escape counts as Cancel and gives false.
        const bool confirmed = box->clickedButton() == act;
        box->deleteLater();
        answered(confirmed);
    });
    box->open();
    return box;
}

} // namespace tervalane
