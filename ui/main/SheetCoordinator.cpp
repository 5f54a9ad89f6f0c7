/*
 * Keeps at most one dialog open over the window and matches it to the model's values. update()
 * compares the shown surface with what wish() reads now, closes it if they differ, and presents
 * the first surface that is wanted when none is up. Whichever way a dialog closes, its finished
 * signal leads to dismissed(), which clears the model value behind it and calls update() again for
 * the next one. dialog_ and shown_ describe the current dialog and are set and cleared together.
 */
#include "ui/main/SheetCoordinator.h"

#include "ui/conflicts/ConflictReviewSheet.h"
#include "ui/connect/ConnectDialog.h"
#include "ui/connect/ConnectSheetModel.h"
#include "ui/fileops/FileOperationSheet.h"
#include "ui/main/FolderNavigationSheet.h"
#include "ui/main/UploadRecoverySheet.h"
#include "ui/permissions/RemotePermissionsSheet.h"
#include "ui/upload/UploadReviewSheet.h"
#include "workspace/BrowserRequest.h"
#include "workspace/WorkspaceModel.h"

#include <QMessageBox>
#include <QPushButton>
#include <array>

namespace tervalane {

namespace {

// update() takes the first wanted entry, so the order is the priority: a folder request goes
// before a waiting error. A surface left out here would never be presented.
constexpr std::array surfaces{
    SheetCoordinator::Surface::goToFolder,     SheetCoordinator::Surface::connect,
    SheetCoordinator::Surface::fileOperation,  SheetCoordinator::Surface::permissions,
    SheetCoordinator::Surface::upload,         SheetCoordinator::Surface::conflictReview,
    SheetCoordinator::Surface::uploadRecovery,
    SheetCoordinator::Surface::error};

} // namespace

SheetCoordinator::SheetCoordinator(WorkspaceModel& model, QWidget& window)
    : QObject(&window), model_(model), window_(window) {}

SheetCoordinator::~SheetCoordinator() {
    // The window goes with its dialogs; their closing reports nothing now.
    if (dialog_)
        disconnect(dialog_, nullptr, this, nullptr);
}

QDialog* SheetCoordinator::presented() const {
    return dialog_.data();
}

std::optional<SheetCoordinator::Surface> SheetCoordinator::presentedSurface() const {
    // dialog_ turns null by itself if the dialog is deleted elsewhere, while shown_ would keep its
    // value, so both are checked.
    if (!dialog_ || !shown_)
        return std::nullopt;
    return shown_->surface;
}

// Two wishes are equal when surface and identity match. Connect, upload and error carry no
// identity, so a new error text leaves the open alert in place, while a conflict job with another
// id replaces its sheet.
std::optional<SheetCoordinator::Wish> SheetCoordinator::wish(Surface surface) const {
    switch (surface) {
    case Surface::goToFolder:
        if (const auto& request = model_.folderRequest())
            return Wish{surface, request->id};
        return std::nullopt;
    case Surface::connect:
        if (model_.showConnect())
            return Wish{surface, std::nullopt};
        return std::nullopt;
    case Surface::fileOperation:
        // Permissions requests have a sheet of their own.
        if (const auto& request = model_.fileRequest();
            request && request->kind != BrowserCommand::permissions)
            return Wish{surface, request->id};
        return std::nullopt;
    case Surface::permissions:
        // The same file request feeds two surfaces; its kind decides, so at most one of them is
        // wanted.
        if (const auto& request = model_.fileRequest();
            request && request->kind == BrowserCommand::permissions)
            return Wish{surface, request->id};
        return std::nullopt;
    case Surface::upload:
        if (model_.showUpload())
            return Wish{surface, std::nullopt};
        return std::nullopt;
    case Surface::conflictReview:
        if (const auto& job = model_.conflictJob())
            return Wish{surface, job->id()};
        return std::nullopt;
    case Surface::uploadRecovery:
        if (const auto& batch = model_.uploadToRecover())
            return Wish{surface, batch->id};
        return std::nullopt;
    case Surface::error:
        if (model_.error())
            return Wish{surface, std::nullopt};
        return std::nullopt;
    }
    return std::nullopt;
}

void SheetCoordinator::update() {
    // Closing a dialog below reaches dismissed(), which calls update() again. That inner call
    // returns here, and the replacement is chosen once, by the outer call.
    if (updating_)
        return;
    updating_ = true;
    if (dialog_ && shown_) {
        const std::optional<Wish> now = wish(shown_->surface);
        if (now == shown_) {
            // The alert shows the error as it is now.
            if (shown_->surface == Surface::error)
                static_cast<QMessageBox*>(dialog_.data())
                    ->setText(QString::fromStdString(model_.error().value_or("")));
        } else {
            // Cleared or replaced: the dismissal clears nothing that is
            // still set, and the replacement comes up below.
            dialog_->done(QDialog::Rejected);
        }
    }
    // Also reached right after the close above, since dismissed() has cleared dialog_ by then. If
    // job A's review is open and the model now holds job B, A's sheet closes, B stays set and is
    // presented here unless an earlier surface is wanted.
    if (!dialog_) {
        for (Surface surface : surfaces) {
            if (const std::optional<Wish> wanted = wish(surface)) {
                present(*wanted);
                break;
            }
        }
    }
    updating_ = false;
}

void SheetCoordinator::setTrustedServersOpener(std::function<void()> opener) {
    openTrustedServers_ = std::move(opener);
}

// Needs a surface whose wish is set, as makeDialog() reads the model value without checking it.
// The state is recorded and the signal connected before opening, so even an immediate close is
// handled. open() returns at once; the result arrives through finished.
void SheetCoordinator::present(const Wish& wanted) {
    QDialog* dialog = makeDialog(wanted.surface);
    dialog_ = dialog;
    shown_ = wanted;
    connect(dialog, &QDialog::finished, this,
            [this, dialog, wanted](int) { dismissed(dialog, wanted); });
    dialog->open();
}

QDialog* SheetCoordinator::makeDialog(Surface surface) {
    switch (surface) {
    case Surface::goToFolder:
        return new FolderNavigationSheet(*model_.folderRequest(), model_, &window_);
    case Surface::connect: {
        auto* sheet = new ConnectSheetModel(model_);
        auto* dialog = new ConnectDialog(*sheet, &window_);
        if (openTrustedServers_)
            dialog->setTrustedServersOpener(openTrustedServers_);
        // Deleted after the dialog, which still talks to it on its way out.
        sheet->setParent(dialog);
        return dialog;
    }
    case Surface::fileOperation:
        return new FileOperationSheet(*model_.fileRequest(), model_, &window_);
    case Surface::permissions:
        return new RemotePermissionsSheet(*model_.fileRequest(), model_, &window_);
    case Surface::upload:
        return new UploadReviewSheet(model_, &window_);
    case Surface::conflictReview:
        return new ConflictReviewSheet(*model_.conflictJob(), model_, &window_);
    case Surface::uploadRecovery:
        return new UploadRecoverySheet(*model_.uploadToRecover(), model_, &window_);
    case Surface::error: {
        auto* alert = new QMessageBox(&window_);
        alert->setObjectName(QStringLiteral("workspace.error"));
        alert->setWindowModality(Qt::WindowModal);
        alert->setIcon(QMessageBox::Warning);
        alert->setWindowTitle(QStringLiteral("Tervalane"));
        // Error text is shown literally; otherwise the message box could take text that looks like
        // markup for rich text.
        alert->setTextFormat(Qt::PlainText);
        alert->setText(QString::fromStdString(model_.error().value_or("")));
        QPushButton* ok = alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
        alert->setDefaultButton(ok);
        // Escape and the close button count as OK, so they too end in dismissed() and clear the
        // error.
        alert->setEscapeButton(ok);
        return alert;
    }
    }
    return nullptr;
}

void SheetCoordinator::dismissed(QDialog* dialog, Wish gone) {
    // The dialog is still emitting finished, so it is deleted later from the event loop, not here.
    dialog->deleteLater();
    if (dialog_ == dialog) {
        // Cleared before the model is changed below, so an update set off by one of the setters no
        // longer finds the closed dialog.
        dialog_.clear();
        shown_.reset();
    }
    // However it closed, its value is cleared unless it already stands for
    // another surface of the same kind.
    if (wish(gone.surface) == gone) {
        switch (gone.surface) {
        case Surface::goToFolder:
            model_.setFolderRequest(std::nullopt);
            break;
        case Surface::connect:
            model_.setShowConnect(false);
            break;
        // Both surfaces read the one file request, so closing either clears it.
        case Surface::fileOperation:
        case Surface::permissions:
            model_.setFileRequest(nullptr);
            break;
        case Surface::upload:
            model_.setShowUpload(false);
            break;
        case Surface::conflictReview:
            model_.setConflictJob(std::nullopt);
            break;
        case Surface::uploadRecovery:
            model_.setUploadToRecover(std::nullopt);
            break;
        case Surface::error:
            model_.setError(std::nullopt);
            break;
        }
    }
    // Runs for each close of this sheet, also when another request has replaced the one it showed.
    if (gone.surface == Surface::goToFolder)
        model_.finishGoToFolder();
    // Whatever closed the review, staged items it did not hand on go; after
    // Upload the preparation holds them and nothing is pending.
    if (gone.surface == Surface::upload)
        model_.discardDrop();
    // Brings up the next waiting surface; does nothing when the close came from update() itself,
    // which goes on to look for one.
    update();
}

} // namespace tervalane
