#pragma once

#include "workspace/RemoteEditManagement.h"

#include <QDialog>
#include <QPointer>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace tervalane {

// Whether the sheet may confirm: an export name the server would take as one
// name and not one of our own temporary names; for discarding or trashing,
// the user's word that the file is closed in the editor.
bool managementCanConfirm(RemoteEditManagement::Action action, const std::string& filename,
                          bool editorClosed);

// The window-modal confirmation of one local housekeeping request, 500 wide.
// It only confirms or cancels; the controller runs the work after it closed.
// Its closing, in whatever way, reaches the controller's reviewDismissed().
class RemoteEditManagementSheet final : public QDialog {
    Q_OBJECT

public:
    RemoteEditManagementSheet(RemoteEditManagement& management,
                              RemoteEditManagement::Request request, QWidget* window);
    ~RemoteEditManagementSheet() override;

    const RemoteEditManagement::Request& request() const { return request_; }
    QPushButton& confirmButton() const { return *confirm_; }
    QPushButton& cancelButton() const { return *cancel_; }
    QLineEdit* filenameField() const { return filename_; }
    QCheckBox* editorClosedBox() const { return editorClosed_; }
    static QString title(RemoteEditManagement::Action action);
    static QString explanation(const RemoteEditManagement::Request& request);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateConfirm();
    void reportDismissal();

    QPointer<RemoteEditManagement> management_;
    RemoteEditManagement::Request request_;
    QLineEdit* filename_ = nullptr;
    QCheckBox* editorClosed_ = nullptr;
    QPushButton* confirm_;
    QPushButton* cancel_;
    bool reported_ = false;
};

} // namespace tervalane
