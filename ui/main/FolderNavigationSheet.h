#pragma once

#include "workspace/WorkspaceModel.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <exception>

class QLineEdit;
class QMessageBox;
class QPushButton;

namespace tervalane {

// Go to Folder: a typed folder path for one pane, handed as typed to the
// workspace with the request it answers. A refusal is shown in an alert
// over the sheet, and the text stays for correcting it.
class FolderNavigationSheet final : public QDialog {
    Q_OBJECT

public:
    FolderNavigationSheet(WorkspaceModel::FolderRequest request, WorkspaceModel& model,
                          QWidget* parent);

    const WorkspaceModel::FolderRequest& request() const { return request_; }
    QLineEdit& field() const { return *field_; }
    QPushButton& goButton() const { return *go_; }
    // The refusal's alert while it is up.
    QMessageBox* alert() const;

    // What the alert says for a refusal of go(to:using:).
    static QString message(const std::exception_ptr& refusal);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void go();
    void refuse(const QString& message);

    WorkspaceModel::FolderRequest request_;
    WorkspaceModel& model_;
    QLineEdit* field_;
    QPushButton* go_;
    QPointer<QMessageBox> alert_;
};

} // namespace tervalane
