#pragma once

#include "ui/trusted-servers/TrustedServersModel.h"

#include <QPointer>
#include <QWidget>
#include <vector>

class QLabel;
class QListWidget;
class QMessageBox;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tervalane {

class WorkspaceModel;

// The "Trusted SSH Servers" window over the root workspace: the servers
// with remembered keys, the selected one's keys, and forgetting its trust.
class TrustedServersWindow final : public QWidget {
    Q_OBJECT

public:
    explicit TrustedServersWindow(WorkspaceModel& root, QWidget* parent = nullptr);
    ~TrustedServersWindow() override;

    TrustedServersModel& model() { return model_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void showDetails();
    void showConfirmation();
    void showError();

    TrustedServersModel model_;
    QStackedWidget* pages_;
    QWidget* empty_;
    QWidget* listing_;
    QListWidget* list_;
    QStackedWidget* detailPages_;
    QScrollArea* detailArea_;
    QLabel* nothingSelected_;
    // The servers the list rows stand for, in row order.
    std::vector<TrustedSSHServer> rows_;
    // The server the details pane was drawn for.
    std::optional<TrustedSSHServer> detailed_;
    QPointer<QMessageBox> confirmation_;
    QPointer<QMessageBox> alert_;
    bool loaded_ = false;
    bool applying_ = false;
};

} // namespace tervalane
