#pragma once

#include "transfer/core/RemoteRemoval.h"
#include "transport/CancellationToken.h"
#include "workspace/BrowserRequest.h"
#include "workspace/WorkspaceModel.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tervalane {

// The sheet that confirms one file command of a request: what it acts on,
// the one value it needs, and a confirm button enabled only while that value
// is valid, files may change and the request still matches the workspace.
// Confirming hands the request to the workspace's apply and closes. For a
// Delete from Server with folders it first reviews their whole contents on
// the server, and asks for exclusive use of them.
class FileOperationSheet final : public QDialog {
    Q_OBJECT

public:
    FileOperationSheet(BrowserRequest request, WorkspaceModel& model, QWidget* parent);
    ~FileOperationSheet() override;

    const BrowserRequest& request() const { return request_; }
    // The value collected so far is acceptable for the command.
    bool valid() const;
    // Every selected file or link once, every reviewed folder with its contents.
    std::int64_t reviewedRemovalCount() const;

    QLineEdit* field() const { return field_; }
    QPushButton& confirmButton() const { return *confirm_; }
    QPushButton& cancelButton() const { return *cancel_; }
    QPushButton* chooseButton() const { return choose_; }
    QCheckBox* exclusiveBox() const { return exclusive_; }
    QLabel& staleLine() const { return *stale_; }
    QLabel* reviewLine() const { return review_; }
    // The review failure's alert while it is up.
    QMessageBox* reviewAlert() const { return reviewAlert_.data(); }
    const std::optional<std::string>& destination() const { return destination_; }
    // A local Move To's folder, as the folder dialog answers it.
    void chooseDestination(const std::string& folder);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    void refresh();
    void confirm();
    void openFolderChooser();
    void startReview();
    void reviewEnded(const std::shared_ptr<CancellationToken>& token,
                     std::optional<std::map<std::string, RemoteRemoval>> plans,
                     std::exception_ptr failure);
    std::string text() const;

    const BrowserRequest request_;
    WorkspaceModel& model_;
    QLineEdit* field_ = nullptr;
    QPushButton* choose_ = nullptr;
    QLabel* chosen_ = nullptr;
    QCheckBox* exclusive_ = nullptr;
    QLabel* review_ = nullptr;
    QProgressBar* reviewing_ = nullptr;
    QLabel* stale_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* confirm_ = nullptr;
    QPointer<QMessageBox> reviewAlert_;
    std::optional<std::string> destination_;
    std::map<std::string, RemoteRemoval> removals_;
    std::optional<std::string> removalIssue_;
    std::shared_ptr<CancellationToken> removalToken_;
};

} // namespace tervalane
