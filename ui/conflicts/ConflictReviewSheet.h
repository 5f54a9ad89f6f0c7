#pragma once

#include "transfer/DownloadJob.h"

#include <QDialog>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tervalane {

class WorkspaceModel;

// The sheet that answers one download stopped because its local name was
// taken: replace (always or under a comparison), skip, keep both or rename.
// Continue hands the answer to the transfer owner with this window's
// workspace as presenter and its session as account, then closes; Cancel
// only closes. Window-modal, opened with open().
class ConflictReviewSheet final : public QDialog {
    Q_OBJECT

public:
    // The answers in the order shown; the first four are the replacement rules.
    static const std::vector<QString>& answers();

    ConflictReviewSheet(DownloadJob job, WorkspaceModel& presenter, QWidget* parent);

    const DownloadJob& job() const { return job_; }
    // The chosen answer's title.
    QString answer() const;
    void choose(const QString& answer);
    QLineEdit& nameField() const { return *name_; }
    QPushButton& continueButton() const { return *continue_; }
    QPushButton& cancelButton() const { return *cancel_; }

private:
    void refresh();
    void resolve();

    const DownloadJob job_;
    WorkspaceModel& presenter_;
    QButtonGroup* choices_ = nullptr;
    QLineEdit* name_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* continue_ = nullptr;
};

} // namespace tervalane
