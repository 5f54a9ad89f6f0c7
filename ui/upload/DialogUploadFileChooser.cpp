/*
 * Shows an upload dialog for one request and passes its result to the answer callback. choose()
 * returns while the dialog is still open; the dialog reports when it finishes and then deletes
 * itself, so nothing here keeps a pointer to it.
 */
#include "ui/upload/DialogUploadFileChooser.h"

#include "ui/upload/UploadItemsDialog.h"
#include "ui/window/WidgetWorkspaceWindow.h"

#include <QFile>
#include <QPointer>

namespace tervalane {

void DialogUploadFileChooser::choose(WorkspaceWindow* window, Request request, Answer answer) {
    auto* widgetWindow = qobject_cast<WidgetWorkspaceWindow*>(window);
    QWidget* parent = widgetWindow ? widgetWindow->widget() : nullptr;
    auto* dialog = new UploadItemsDialog(parent);
    dialog->setObjectName(QStringLiteral("upload.chooser"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    dialog->setWindowTitle(QString::fromStdString(request.message));
    if (request.startFolder)
        dialog->setDirectory(QFile::decodeName(QByteArray::fromStdString(*request.startFolder)));
    // Both outcomes reach the callback: a cancelled dialog answers with an empty optional, an
    // accepted one with its paths. With the dialog as context, the connection ends when the dialog
    // is destroyed.
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog, answer = std::move(answer)](int result) {
                         std::optional<std::vector<std::string>> chosen;
                         if (result == QDialog::Accepted)
                             chosen = dialog->chosen();
                         answer(std::move(chosen));
                     });
    if (parent) {
        dialog->open();
    } else {
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->show();
    }
}

} // namespace tervalane
