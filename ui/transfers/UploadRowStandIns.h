#pragma once

#include "transfer/core/UploadBatch.h"

namespace tervalane {

class WorkspaceModel;

// TODO(lead): WorkspaceModel::canRecover from 09d; until it lands no batch
// offers "Resume…" or an enabled "Resume Upload…".
inline bool canRecoverUpload(const WorkspaceModel&, const UploadBatch&) {
    return false;
}
// TODO(lead): WorkspaceModel::recoverUpload (the uploadToRecover review) from 09d.
inline void recoverUpload(WorkspaceModel&, const UploadBatch&) {}
// TODO(lead): WorkspaceModel::cancelUploadRow from 09d; until it lands
// "Cancel Upload" stays disabled.
inline bool canCancelUploadRow(const WorkspaceModel&, const UploadBatch&) {
    return false;
}
inline void cancelUploadRow(WorkspaceModel&, const Uuid&) {}
// TODO(lead): WorkspaceModel::stopActiveUploads(cancelled) from 09d.
inline bool canStopActiveUploads(const WorkspaceModel&) {
    return false;
}
inline void stopActiveUploads(WorkspaceModel&) {}
// TODO(lead): WorkspaceModel::canCancelQueuedUploads and cancelQueuedUploads from 09d.
inline bool canCancelQueuedUploads(const WorkspaceModel&) {
    return false;
}
inline void cancelQueuedUploads(WorkspaceModel&) {}

} // namespace tervalane
