// A recorded move to the Trash. The edit folder moves as a whole: first by an
// exclusive rename to its quarantine name beside it, then by the trash
// function. The receipt is saved before the record goes; until then a rerun
// finds the folder at its path, at the quarantine path or nowhere, and a
// folder that is nowhere may be in the Trash without our knowing where, so it
// is left for the user to put back.
#include "remote-edit/LocalOperationRun.h"
#include "remote-edit/RemoteEditManagementFailure.h"
#include "transport/CancellationToken.h"

namespace tervalane::remoteEdit {

namespace {

std::string nameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

bool isFilePath(const std::string& path) {
    return path.starts_with('/');
}

const char* const trashedDetail =
    "Moved the local working copy to Trash. Server files and backups were kept.";

RemoteEdit::LocalManagementResult firstRun(LocalOperationRun& run,
                                           const RemoteEdit::TrashFunction& trash,
                                           const std::string& folder,
                                           const std::string& quarantine) {
    RemoteEdit& edit = run.edit;
    LocalOperation& operation = run.operation;
    if (RemoteEdit::exists(folder)) {
        if (RemoteEdit::exists(quarantine))
            throw RemoteEditManagementFailure::retained(quarantine);
        edit.checkTree(operation.files, folder, operation.root, run.token);
        run.cancellationPoint();
        run.move(folder, quarantine);
    }
    if (!RemoteEdit::exists(quarantine))
        throw RemoteEditManagementFailure::trashNeedsReview(nameOf(quarantine));
    edit.checkTree(operation.files, quarantine, operation.root, run.token);
    if (RemoteEdit::exists(folder) || run.token.isCancelled())
        throw RemoteEditManagementFailure::retained(quarantine);

    std::string receipt;
    try {
        receipt = trash(quarantine);
    } catch (const std::exception&) {
        if (RemoteEdit::exists(quarantine))
            throw RemoteEditManagementFailure::retained(quarantine);
        throw RemoteEditManagementFailure::trashNeedsReview(nameOf(quarantine));
    }
    run.tell(LocalOperationStep::trashed, receipt);

    // From here on the folder is in the Trash: whatever fails, the user is
    // told where it is.
    try {
        if (!isFilePath(receipt) || RemoteEdit::exists(quarantine) || RemoteEdit::exists(folder))
            throw RemoteEditManagementFailure::retained(receipt);
        // Its own token: a cancel now must not leave the Trash unproven.
        const auto own = CancellationToken::make(0);
        edit.checkTree(operation.files, receipt, operation.root, *own);
        operation.trashReceipt = receipt;
        edit.localOperation = operation;
        run.save();
        RemoteEdit::removeTrashedRemoteEdit(run.store, edit);
    } catch (const std::exception&) {
        throw RemoteEditManagementFailure::retained(receipt);
    }
    return {std::nullopt, receipt, trashedDetail};
}

} // namespace

RemoteEdit::LocalManagementResult runTrash(LocalOperationRun& run,
                                           const RemoteEdit::TrashFunction& trash) {
    const std::string folder = run.edit.folder();
    const std::string quarantine = run.edit.trashQuarantine(run.operation);
    if (!run.operation.trashReceipt)
        return firstRun(run, trash, folder, quarantine);

    const std::string receipt = *run.operation.trashReceipt;
    if (!isFilePath(receipt) || RemoteEdit::exists(folder) || RemoteEdit::exists(quarantine))
        throw RemoteEditManagementFailure::retained(receipt);
    run.edit.checkTree(run.operation.files, receipt, run.operation.root, run.token);
    RemoteEdit::removeTrashedRemoteEdit(run.store, run.edit);
    return {std::nullopt, receipt, trashedDetail};
}

} // namespace tervalane::remoteEdit
