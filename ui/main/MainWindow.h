#pragma once

#include "ui/main/MainWindowCommands.h"
#include "workspace/FileRowComparator.h"
#include "workspace/WorkspaceModel.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <functional>
#include <set>
#include <string>
#include <vector>

class QScrollArea;
class QSplitter;

namespace tervalane {

class BrowserPane;
class ItemDetailsPanel;
class MainStatusBar;
class MainToolbar;
class PreviewWindow;
class SheetCoordinator;

// What a window offers the menu bar's Find item.
struct WindowSearchCommand {
    QString title;
    std::function<void()> focus;
};

// The window of one workspace: the local and remote panes side by side
// with the status bar under them, the inspector column beside them and the
// toolbar above. It keeps only the panes' sort orders; everything else is
// read from the workspace on each of its changes, and every action goes to
// the workspace.
class MainWindow final : public QMainWindow {
    Q_OBJECT

public:
    MainWindow(WorkspaceModel& model, MainWindowCommands& commands, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The search command this window publishes while it has the focus.
    WindowSearchCommand searchCommand();

    // Shows the workspace's current state.
    void update();

    WorkspaceModel& model() const { return model_; }
    BrowserPane& pane(WorkspaceModel::Pane pane) const;
    MainToolbar& toolbar() const { return *toolbar_; }
    // The window's own status bar under the panes (not QMainWindow's).
    MainStatusBar& workspaceStatusBar() const { return *statusBar_; }
    QWidget& inspectorColumn() const;
    ItemDetailsPanel& inspector() const { return *inspectorPanel_; }
    SheetCoordinator& sheets() const { return *sheets_; }
    PreviewWindow& previewWindow() const { return *preview_; }
    const std::vector<FileRowComparator>& sortOrder(WorkspaceModel::Pane pane) const;

signals:
    // The content was shown for the first time; the start-up task has begun.
    void firstShown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showInspector(bool shown);
    void runHandlers();
    void applySizes();

    WorkspaceModel& model_;
    MainWindowCommands& commands_;
    std::vector<FileRowComparator> localSort_{FileRowComparator{}};
    std::vector<FileRowComparator> remoteSort_{FileRowComparator{}};

    MainToolbar* toolbar_;
    QSplitter* outer_;
    QSplitter* panes_;
    BrowserPane* localPane_;
    BrowserPane* remotePane_;
    MainStatusBar* statusBar_;
    QScrollArea* inspector_;
    ItemDetailsPanel* inspectorPanel_;
    PreviewWindow* preview_;
    SheetCoordinator* sheets_;

    bool started_ = false;
    bool updating_ = false;
    bool updateAgain_ = false;
    // What the change handlers saw last; they run only for a change.
    std::set<std::string> seenLocalSelection_;
    std::set<std::string> seenRemoteSelection_;
    WorkspaceModel::Pane seenFocusedPane_;
};

} // namespace tervalane
