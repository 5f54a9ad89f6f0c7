/*
 * Turns the model's pending discard request into one dialog at a time and sends the user's choice
 * back. The model's changed signal leads to update, which opens a dialog for an unseen request;
 * the dialog's finished signal answers by id and calls update again.
 */
#include "ui/partial-discard/PartialDiscardAlert.h"

#include "workspace/WorkspaceModel.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tervalane {

PartialDiscardAlert::PartialDiscardAlert(WorkspaceModel& model, QWidget& window)
    : QObject(&window), model_(model), window_(window) {
    connect(&model_, &WorkspaceModel::changed, this, &PartialDiscardAlert::update);
    update();
}

void PartialDiscardAlert::update() {
    const std::optional<WorkspaceModel::PartialDiscardRequest>& request =
        model_.partialDiscardRequest();
    // An id is shown once, so repeated changed signals for the same request open nothing, and a
    // new request waits while a dialog is still open.
    if (!request || request->id == shownRequest_ || dialog_)
        return;
    shownRequest_ = request->id;
    // Copied because the closure below runs after this reference into the model may have gone
    // stale.
    const Uuid id = request->id;

    auto* dialog = new QDialog(&window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(dialog);
    auto* message = new QLabel(QString::fromStdString(request->message), dialog);
    message->setWordWrap(true);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    layout->addWidget(message);
    auto* informative = new QLabel(QString::fromStdString(request->informative), dialog);
    informative->setWordWrap(true);
    layout->addWidget(informative);

    auto* buttons = new QDialogButtonBox(dialog);
    auto* discard = new QPushButton(tr("Discard Partial Download"), dialog);
    auto* cancel = new QPushButton(tr("Cancel"), dialog);
    buttons->addButton(discard, QDialogButtonBox::DestructiveRole);
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    // No default: Return must not remove anything.
    for (QPushButton* button : {discard, cancel}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    layout->addWidget(buttons);
    connect(discard, &QPushButton::clicked, dialog, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);

    QPointer<WorkspaceModel> model(&model_);
    connect(dialog, &QDialog::finished, this, [this, model, id](int result) {
        // Cleared first: the closing dialog still exists here, and update would return early if
        // answering made the model emit changed.
        dialog_.clear();
        if (model)
            model->answerPartialDiscard(id, result == QDialog::Accepted);
        // Picks up a request that came in while this dialog was open and was passed over.
        update();
    });
    dialog_ = dialog;
    dialog->open();
}

} // namespace tervalane
