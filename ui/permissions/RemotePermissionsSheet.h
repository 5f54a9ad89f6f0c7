#pragma once

#include "transfer/core/RemotePermissionPlan.h"
#include "transport/CancellationToken.h"
#include "transport/RemoteMode.h"
#include "workspace/BrowserRequest.h"
#include "workspace/WorkspaceModel.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <array>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QWidget;

namespace tervalane {

class ModeCheckBox;

// The sheet that changes the Unix modes of selected server items, also of
// everything inside selected folders: it reads the current modes through a
// review, lets the user describe one change with tri-state boxes or octal
// digits, and hands the reviewed plan and the change to the workspace,
// which carries it out after the sheet has closed.
class RemotePermissionsSheet final : public QDialog {
    Q_OBJECT

public:
    RemotePermissionsSheet(BrowserRequest request, WorkspaceModel& model, QWidget* parent);
    ~RemotePermissionsSheet() override;

    const BrowserRequest& request() const { return request_; }
    const std::optional<RemotePermissionPlan>& plan() const { return plan_; }
    const RemoteMode::Edit& edit() const { return edit_; }
    // How many targets the edit changes.
    std::int64_t modified() const;
    bool reading() const { return loading_ != nullptr; }

    // Bits 0400 ... 0001 in reading order, then 04000, 02000, 01000.
    ModeCheckBox& checkbox(std::int64_t bit) const;
    QCheckBox* recursiveToggle() const { return recursive_; }
    QLineEdit& octalField() const { return *octal_; }
    QPushButton& resetButton() const { return *reset_; }
    QPushButton& applyButton() const { return *apply_; }
    QLabel& invalidLine() const { return *invalid_; }
    QLabel& linksLine() const { return *links_; }
    QLabel& staleLine() const { return *stale_; }
    QToolButton& specialDisclosure() const { return *disclosure_; }
    // The confirmation or error alert while it is up.
    QMessageBox* alert() const { return alert_.data(); }

    // Reads the modes afresh, throwing away the plan and the edit.
    void load();
    // Hands the change to the workspace and closes, or says the workspace
    // changed and stays.
    void apply();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    void refresh();
    void click(std::int64_t bit);
    void octalChanged(const QString& text);
    void reset();
    void pressApply();
    void loaded(const std::shared_ptr<CancellationToken>& token,
                std::optional<RemotePermissionPlan> plan, std::exception_ptr failure);
    void showError();
    void cancelLoading();
    std::vector<std::int64_t> reviewedModes() const;

    const BrowserRequest request_;
    WorkspaceModel& model_;
    std::optional<RemotePermissionPlan> plan_;
    RemoteMode::Edit edit_;
    std::string numeric_;
    std::optional<std::string> error_;
    std::string errorTitle_ = "Couldn\u2019t Read Permissions";
    std::shared_ptr<CancellationToken> loading_;
    bool started_ = false;

    QCheckBox* recursive_ = nullptr;
    QWidget* planBox_ = nullptr;
    QWidget* readingBox_ = nullptr;
    QWidget* failedBox_ = nullptr;
    std::array<ModeCheckBox*, 12> boxes_{};
    QToolButton* disclosure_ = nullptr;
    QWidget* specials_ = nullptr;
    QLineEdit* octal_ = nullptr;
    QPushButton* reset_ = nullptr;
    QLabel* invalid_ = nullptr;
    QLabel* links_ = nullptr;
    QLabel* stale_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPointer<QMessageBox> alert_;
};

} // namespace tervalane
