#pragma once

#include "app/CommandCenter.h"
#include "app/MenuCommands.h"
#include "app/QuitController.h"
#include "app/SceneRouter.h"
#include "ui/window/FocusTracker.h"
#include "workspace/WorkspaceModel.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace halvex {
class HalvexService;
} // namespace halvex

namespace tervalane::platform {
class InstanceActivationServer;
} // namespace tervalane::platform

namespace tervalane::app {

class TerminationSignals;

// The application: the root workspace and the kit's adapter for the whole
// run, the scenes, the quit protocol and what reaches it (menus, signals,
// the session, a second launch).
class TervalaneApp final : public QObject {
    Q_OBJECT

public:
    struct Options {
        // The root's workspace folder; none: the application-support one.
        std::optional<std::string> storeLocation;
        TimerSource* timers = &TimerSource::system();
        WorkspaceModel::QueueStoreMaker queueStore;
        // Ends the event loop; the application's quit when not given.
        std::function<void()> quit;
    };

    explicit TervalaneApp(Options options);
    ~TervalaneApp() override;

    // Listens for later launches and termination signals, opens the main
    // window.
    void start();
    // After the event loop: every store call asked for finishes before the
    // store goes, so no requested queue write is cut.
    void finishStoreCalls();

    WorkspaceModel& root() const { return *root_; }
    halvex::HalvexService& kit() const { return *kit_; }
    FocusTracker& frames() const { return *frames_; }
    QuitController& quitController() const { return *quit_; }
    SceneRouter& scenes() const { return *scenes_; }
    MenuCommands& menus() const { return *menus_; }

signals:
    // The main window's content appeared; the start-up steps ran.
    void mainAppeared();

private:
    QWidget* makePage(WorkspaceModel& workspace);
    void registerWindows();
    void mainWindowAppeared();
    void raise(WorkspaceWindow& window);

    std::unique_ptr<WorkspaceModel> root_;
    std::unique_ptr<halvex::HalvexService> kit_;
    std::unique_ptr<FocusTracker> frames_;
    std::unique_ptr<QuitController> quit_;
    std::unique_ptr<SceneRouter> scenes_;
    std::unique_ptr<MenuCommands> menus_;
    std::unique_ptr<CommandCenter> commands_;
    std::unique_ptr<platform::InstanceActivationServer> activation_;
    std::unique_ptr<TerminationSignals> signals_;
};

// The whole run in the process's QApplication: hands a second launch to the
// running instance (exit 0), refuses a workspace another process holds (its
// text, exit 1), else runs the application until it quits.
int runTervalane();

} // namespace tervalane::app
