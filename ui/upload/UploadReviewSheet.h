#pragma once

#include "transfer/core/UploadBatch.h"
#include "ui/upload/UploadReview.h"

#include <QDialog>
#include <optional>
#include <string>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QWidget;

namespace tervalane {

class WorkspaceModel;

// The review of one upload before it starts: what goes to which server and
// folder (the current one or a new one inside it), the rules for taken names,
// a new name for a single item, and where the folder may be shared, the
// user's word that it is not. Upload acts only while the capture taken when
// the sheet opened still describes the workspace.
class UploadReviewSheet final : public QDialog {
    Q_OBJECT

public:
    UploadReviewSheet(WorkspaceModel& model, QWidget* parent);

    // Takes a new capture and starts from the root's default rules and a
    // new folder name; run when the sheet is shown.
    void resetUploadOptions();
    // An upload into an existing folder that another client might change
    // meanwhile: every FTP flavour, or SFTP with a replacing rule.
    bool needsExclusiveUpload() const;
    const std::optional<UploadReview>& review() const { return review_; }

    QLabel& titleLine() const { return *title_; }
    QLabel& serverLine() const { return *server_; }
    QPlainTextEdit& destinationLine() const { return *destination_; }
    QPushButton& currentFolderButton() const { return *currentFolder_; }
    QPushButton& newFolderButton() const { return *newFolder_; }
    QLineEdit& folderField() const { return *folderField_; }
    QCheckBox& exclusiveBox() const { return *exclusive_; }
    QToolButton& optionsToggle() const { return *optionsToggle_; }
    QLabel& optionsSummary() const { return *optionsSummary_; }
    QLineEdit& nameField() const { return *nameField_; }
    QComboBox& filePolicyPicker() const { return *filePolicy_; }
    QComboBox& folderPolicyPicker() const { return *folderPolicy_; }
    QLabel& backupNote() const { return *backupNote_; }
    QLabel& staleLine() const { return *stale_; }
    QPushButton& cancelButton() const { return *cancel_; }
    QPushButton& uploadButton() const { return *upload_; }
    // The destination's display text as it is before eliding.
    std::string destinationText() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void refresh();
    void upload();
    void cancel();
    bool current() const;
    bool uploadEnabled() const;
    UploadBatch::ExistingFile filePolicy() const;
    UploadBatch::ExistingFolder folderPolicy() const;
    bool useNewFolder() const;
    // The folder the upload goes to; none for an invalid new folder name.
    std::optional<RemotePath> destination() const;

    WorkspaceModel& model_;
    std::optional<UploadReview> review_;
    QLabel* title_ = nullptr;
    QLabel* serverLabel_ = nullptr;
    QLabel* server_ = nullptr;
    QPlainTextEdit* destination_ = nullptr;
    QButtonGroup* destinationChoice_ = nullptr;
    QPushButton* currentFolder_ = nullptr;
    QPushButton* newFolder_ = nullptr;
    QLabel* folderLabel_ = nullptr;
    QLineEdit* folderField_ = nullptr;
    QCheckBox* exclusive_ = nullptr;
    QToolButton* optionsToggle_ = nullptr;
    QLabel* optionsSummary_ = nullptr;
    QWidget* options_ = nullptr;
    QLabel* nameLabel_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QComboBox* filePolicy_ = nullptr;
    QComboBox* folderPolicy_ = nullptr;
    QLabel* backupNote_ = nullptr;
    QLabel* stale_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* upload_ = nullptr;
};

} // namespace tervalane
