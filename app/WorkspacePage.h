#pragma once

#include "ui/main/MainWindow.h"
#include "ui/main/WorkspaceMainWindowCommands.h"

#include <QWidget>
#include <functional>

namespace tervalane::app {

// One workspace's main window as a page of a frame, with the commands it
// gives its workspace.
class WorkspacePage final : public QWidget {
    Q_OBJECT

public:
    struct Openers {
        WorkspaceMainWindowCommands::AuxiliaryWindowOpener auxiliary;
        std::function<void()> trustedServers;
    };

    WorkspacePage(WorkspaceModel& workspace, const Openers& openers, QWidget* parent = nullptr);
    ~WorkspacePage() override;

    MainWindow& mainWindow() const { return *window_; }

private:
    WorkspaceMainWindowCommands commands_;
    MainWindow* window_;
};

} // namespace tervalane::app
