#include "ui/sites/PlainMessageBox.h"

#include <QLabel>
#include <QMessageBox>

namespace tervalane {

QMessageBox* plainMessageBox(QWidget* parent, const QString& objectName, const QString& title,
                             const QString& message) {
    auto* box = new QMessageBox(parent);
    box->setObjectName(objectName);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->setInformativeText(message);
    // The box's format does not reach the label of the informative text.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    return box;
}

} // namespace tervalane
