#pragma once

#include "ui/remote-edits/PublishEditSheet.h"
#include "ui/remote-edits/RemoteEditManagementSheet.h"
#include "ui/remote-edits/RemoteEditsWindowModel.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTableView;

namespace tervalane {

class RemoteEditsTableModel;
class UnavailableContentView;
class WorkspaceModel;

// The Remote Edits window of one workspace: its working copies in a table,
// the commands on the selected one (Actions, Open in, Open With…, Publish
// Changes…), the housekeeping controller's progress, a status bar naming
// the copy's account, the two sheets and the one alert. Redraws once per
// change of its state.
class RemoteEditsWindow final : public QWidget {
    Q_OBJECT

public:
    explicit RemoteEditsWindow(WorkspaceModel& workspace, QWidget* parent = nullptr);
    ~RemoteEditsWindow() override;

    RemoteEditsWindowModel& model() { return *model_; }
    WorkspaceModel& workspace() const { return workspace_; }

    QTableView& table() const { return *table_; }
    QMenu& actionsMenu() const { return *actionsMenu_; }
    QPushButton& actionsButton() const { return *actions_; }
    QPushButton& openInButton() const { return *openIn_; }
    QPushButton& openWithButton() const { return *openWith_; }
    QPushButton& publishButton() const { return *publish_; }
    QWidget& loadingOverlay() const { return *loadingOverlay_; }
    UnavailableContentView& emptyOverlay() const { return *emptyOverlay_; }
    QWidget& statusBar() const { return *statusBar_; }
    QLabel& accountLabel() const { return *account_; }
    QLabel& reconnectLabel() const { return *reconnect_; }
    QWidget& activityRow() const { return *activity_; }
    QLabel& noticeLabel() const { return *notice_; }
    PublishEditSheet* publishSheet() const { return publishSheet_.data(); }
    RemoteEditManagementSheet* managementSheet() const { return managementSheet_.data(); }
    QMessageBox* alert() const { return alert_.data(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildActionsMenu();
    void update();
    void followSelection();
    void presentSheets();
    void presentAlert();
    bool textEditorHasFocus() const;

    WorkspaceModel& workspace_;
    RemoteEditsWindowModel* model_;
    RemoteEditsTableModel* rows_;
    QTableView* table_;
    QWidget* loadingOverlay_;
    UnavailableContentView* emptyOverlay_;
    QPushButton* actions_;
    QMenu* actionsMenu_;
    QPushButton* openIn_;
    QPushButton* openWith_;
    QProgressBar* openingSpinner_;
    QPushButton* publish_;
    QWidget* activity_;
    QWidget* progressRow_;
    QLabel* phase_;
    QLabel* notice_;
    QWidget* statusDivider_;
    QWidget* statusBar_;
    QLabel* account_;
    QLabel* reconnect_;
    // The edit and the editor the "Open in" button was drawn for.
    std::optional<RemoteEdit> drawnEdit_;
    std::optional<EditorApplication> drawnEditor_;
    QPointer<PublishEditSheet> publishSheet_;
    QPointer<RemoteEditManagementSheet> managementSheet_;
    QPointer<QMessageBox> alert_;
    bool following_ = false;
};

} // namespace tervalane
