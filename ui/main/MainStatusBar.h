#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tervalane {

class MainWindowCommands;
class WorkspaceModel;

// The one-line bar under the panes: the connection dot and summary, and
// while they run, the stop button of the file operation and the cancel
// button of the preview.
class MainStatusBar final : public QWidget {
    Q_OBJECT

public:
    MainStatusBar(WorkspaceModel& model, MainWindowCommands& commands, QWidget* parent = nullptr);

    void update();

    QLabel& dot() const { return *dot_; }
    QLabel& summary() const { return *summary_; }
    QPushButton& stopFileOperation() const { return *stopFileOperation_; }
    QPushButton& cancelPreview() const { return *cancelPreview_; }

private:
    WorkspaceModel& model_;
    MainWindowCommands& commands_;
    QLabel* dot_;
    QLabel* summary_;
    QProgressBar* fileOperationBusy_;
    QPushButton* stopFileOperation_;
    QProgressBar* previewBusy_;
    QPushButton* cancelPreview_;
};

} // namespace tervalane
