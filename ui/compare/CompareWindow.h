#pragma once

#include <QWidget>
#include <map>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableView;

namespace tervalane {

class CompareTableModel;
class CompareWindowModel;
class UnavailableContentView;
class WorkspaceModel;

// The Compare Folders window of one workspace: the two folders in the
// header, the switches and the direction, the table of compared paths with
// a status over it while it has no rows, and the footer with the count and
// "Review Changes…". Showing it compares, hiding it cancels. The apply
// confirmation and the failure alert are window-modal and opened, never
// run in a loop of their own. Holds no state the window model lacks.
class CompareWindow final : public QWidget {
    Q_OBJECT

public:
    explicit CompareWindow(WorkspaceModel& workspace, QWidget* parent = nullptr);
    ~CompareWindow() override;

    CompareWindowModel& model() const { return *model_; }
    QTableView& table() const { return *table_; }
    QPushButton& compareButton() const { return *compare_; }
    QPushButton& cancelButton() const { return *cancel_; }
    QPushButton& reviewButton() const { return *review_; }
    QCheckBox& recursiveSwitch() const { return *recursive_; }
    QCheckBox& differencesSwitch() const { return *differences_; }
    QComboBox& directionPicker() const { return *direction_; }
    QLabel& footerLabel() const { return *footer_; }
    // The status shown over the empty table; none while it has rows.
    QWidget* shownStatus() const;
    QLabel& localPathLabel() const { return *localPath_; }
    QLabel& serverTitleLabel() const { return *serverTitle_; }
    QLabel& serverPathLabel() const { return *serverPath_; }
    // The open confirmation or alert; none when none is open.
    QMessageBox* confirmation() const { return confirmation_; }
    QMessageBox* alert() const { return alert_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void update();
    void present();

    std::unique_ptr<CompareWindowModel> model_;
    CompareTableModel* rows_;
    QLabel* localPath_;
    QLabel* serverTitle_;
    QLabel* serverPath_;
    QCheckBox* recursive_;
    QProgressBar* progress_;
    QPushButton* cancel_;
    QPushButton* compare_;
    QCheckBox* differences_;
    QComboBox* direction_;
    QStackedWidget* body_;
    QTableView* table_;
    std::map<int, QWidget*> statuses_;
    QLabel* footer_;
    QPushButton* review_;
    QMessageBox* confirmation_ = nullptr;
    QMessageBox* alert_ = nullptr;
};

} // namespace tervalane
