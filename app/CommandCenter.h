#pragma once

#include <QObject>

namespace tervalane {
class WorkspaceFrame;
} // namespace tervalane

namespace tervalane::app {

class MenuCommands;

// Each frame's menu bar: the application's menus, and the frame's own
// commands among them: Close and Close Window in File, and the Window menu
// (Next and Previous Tab, Full Screen).
class CommandCenter final : public QObject {
    Q_OBJECT

public:
    explicit CommandCenter(MenuCommands& menus, QObject* parent = nullptr);

    void install(WorkspaceFrame& frame);

private:
    MenuCommands& menus_;
};

} // namespace tervalane::app
