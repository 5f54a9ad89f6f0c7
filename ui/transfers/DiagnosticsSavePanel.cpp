/*
 * Turns a pending save request of the workspace model into one dialog at a time. Each change of
 * the model runs update(), which opens a dialog for a request not shown before; its finish handler
 * sends the answer back under the request's id and runs update() again for a request that arrived
 * meanwhile.
 */
#include "ui/transfers/DiagnosticsSavePanel.h"

#include "workspace/WorkspaceModel.h"

#include <QFile>

namespace tervalane {

DiagnosticsSavePanel::DiagnosticsSavePanel(WorkspaceModel& model, QWidget& window)
    : QObject(&window), model_(model), window_(window) {
    connect(&model_, &WorkspaceModel::changed, this, &DiagnosticsSavePanel::update);
    // A request made before this object existed sends no further signal, so it is looked for once
    // here.
    update();
}

void DiagnosticsSavePanel::update() {
    const std::optional<WorkspaceModel::DiagnosticsSaveRequest>& request =
        model_.diagnosticsSaveRequest();
    if (!request || request->id == shownRequest_ || dialog_)
        return;
    shownRequest_ = request->id;
    const Uuid id = request->id;

    auto* dialog = new QFileDialog(&window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(tr("JSON (*.json)"));
    dialog->setDefaultSuffix(QStringLiteral("json"));
    dialog->setWindowTitle(QString::fromStdString(request->message));
    dialog->selectFile(QString::fromStdString(request->proposedName));

    QPointer<WorkspaceModel> model(&model_);
    connect(dialog, &QFileDialog::finished, this, [this, model, id, dialog](int result) {
        // The dialog is deleted later, so the pointer would still be set here and keep update()
        // from opening the next one.
        dialog_.clear();
        std::optional<std::string> chosen;
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty())
            chosen = QFile::encodeName(files.front()).toStdString();
        if (model)
            model->answerDiagnosticsSave(id, std::move(chosen));
        update();
    });
    dialog_ = dialog;
    dialog->open();
}

} // namespace tervalane
