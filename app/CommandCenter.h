#pragma once

#include <QObject>

namespace tervalane {
class WorkspaceFrame;
} // namespace tervalane

namespace tervalane::app {

class QuitController;

// The application's commands in each frame's menu bar: File (Close, Close
// Window, Quit) and Window (Next and Previous Tab, Full Screen), and the
// frame's Find, which runs the current page's search command.
class CommandCenter final : public QObject {
    Q_OBJECT

public:
    explicit CommandCenter(QuitController& quit, QObject* parent = nullptr);

    void install(WorkspaceFrame& frame);

private:
    QuitController& quit_;
};

} // namespace tervalane::app
