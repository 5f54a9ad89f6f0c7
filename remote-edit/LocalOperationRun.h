#pragma once

#include "remote-edit/RemoteEdit.h"

#include <string>

namespace tervalane::remoteEdit {

// One run of a recorded local operation: the record it changes and saves,
// and the journal entry whose progress fields it advances. Local management
// only.
struct LocalOperationRun {
    RemoteEdit edit;
    LocalOperation operation;
    SiteStore& store;
    CancellationToken& token;
    const LocalStepObserver& observer;

    void tell(LocalOperationStep step, const std::string& path = {}) const {
        if (observer)
            observer(step, path);
    }
    // cancelled when the token asks for it.
    void cancellationPoint() const;
    // An exclusive rename, then told.
    void move(const std::string& from, const std::string& to) const;
    // Saves edit, then told.
    void save() const;
};

RemoteEdit::LocalManagementResult runDiscard(LocalOperationRun& run);
RemoteEdit::LocalManagementResult runCleanPublications(LocalOperationRun& run);
RemoteEdit::LocalManagementResult runTrash(LocalOperationRun& run,
                                           const RemoteEdit::TrashFunction& trash);

// The folder holding path.
std::string parentFolder(const std::string& path);
// The first proof at location, or none.
const LocalFileProof* proofAt(const std::vector<LocalFileProof>& files,
                              const LocalLocation& location);
// Where a discard's baseline lies: the latest published snapshot, else Original.
LocalLocation baselineLocation(const RemoteEdit& edit);

} // namespace tervalane::remoteEdit
