#pragma once

#include "transfer/core/UploadBatch.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace tervalane {

class WorkspaceModel;

// The sheet that offers to finish one interrupted upload: it names the staged
// file (else the batch's folder) and the server. "Resume Upload" is enabled
// only while the workspace can recover the batch; it closes the sheet, then
// starts the recovery. "Cancel" only closes. Window-modal, opened with open().
class UploadRecoverySheet final : public QDialog {
    Q_OBJECT

public:
    UploadRecoverySheet(UploadBatch batch, WorkspaceModel& model, QWidget* parent);

    const UploadBatch& batch() const { return batch_; }
    QLabel& subject() const { return *subject_; }
    QPushButton& resumeButton() const { return *resume_; }
    QPushButton& cancelButton() const { return *cancel_; }

private:
    void refresh();
    void resume();

    const UploadBatch batch_;
    WorkspaceModel& model_;
    QLabel* subject_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* resume_ = nullptr;
};

} // namespace tervalane
