#pragma once

#include "remote-edit/RemoteEdit.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tervalane {

class RemoteEditsWindowModel;

// The window-modal confirmation that one working copy goes back to its
// server folder, 490 wide: where it goes, under which name, what happens,
// and the user's word that nobody else works in that folder. It shows no
// error of its own; Publish stays disabled until every check passes, and is
// never the default button, so Return does nothing.
class PublishEditSheet final : public QDialog {
    Q_OBJECT

public:
    PublishEditSheet(RemoteEditsWindowModel& window, RemoteEdit edit, QWidget* parent);

    const RemoteEdit& edit() const { return edit_; }
    QLineEdit& filenameField() const { return *filename_; }
    QCheckBox& exclusiveBox() const { return *exclusive_; }
    QPushButton& publishButton() const { return *publish_; }
    QPushButton& cancelButton() const { return *cancel_; }
    QLabel& messageLabel() const { return *message_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void update();

    QPointer<RemoteEditsWindowModel> window_;
    RemoteEdit edit_;
    QLineEdit* filename_;
    QLabel* message_;
    QCheckBox* exclusive_;
    QPushButton* cancel_;
    QPushButton* publish_;
};

} // namespace tervalane
