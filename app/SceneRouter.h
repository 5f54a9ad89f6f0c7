#pragma once

#include "platform/Uuid.h"
#include "workspace/WorkspaceModel.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <optional>

class QWidget;

namespace tervalane {
class FocusTracker;
class WorkspaceFrame;
} // namespace tervalane

namespace tervalane::app {

// The application's windows by kind. Each single window is raised when it is
// open and built otherwise (deleted on close); a workspace window is a page
// in a frame, a new tab joining a frame as its workspace asked.
enum class Scene { main, serverWindow, log, edits, compare, sites, trustedServers, settings };

class SceneRouter final : public QObject {
    Q_OBJECT

public:
    // Builds the page showing a workspace.
    using PageFactory = std::function<QWidget*(WorkspaceModel& workspace)>;
    // Builds a single window over a workspace: the root, or for sites,
    // edits and compare the workspace recorded for the kind.
    using WindowFactory = std::function<QWidget*(WorkspaceModel& workspace)>;
    // Gives a new frame its menus and window commands.
    using FrameSetUp = std::function<void(WorkspaceFrame& frame)>;

    // The scene that shows an auxiliary window of a workspace.
    static Scene sceneOf(WorkspaceModel::AuxiliaryWindow kind);

    SceneRouter(WorkspaceModel& root, FocusTracker& tracker, PageFactory pages, FrameSetUp frames,
                QObject* parent = nullptr);
    ~SceneRouter() override;

    void registerWindow(Scene scene, WindowFactory factory);
    // Whether the scene can open at all: workspace windows always, the
    // others once their window is registered.
    bool canOpen(Scene scene) const;

    // A server window opens only for a child workspace of the root under
    // its windowID; any other value opens nothing.
    void open(Scene scene, std::optional<Uuid> workspace = std::nullopt);
    // The open single window of the scene, or none.
    QWidget* window(Scene scene) const;
    // The frame and page showing the workspace, or none.
    WorkspaceFrame* frameOf(const WorkspaceModel& workspace) const;
    // Brings the workspace's page forward in its frame.
    void raise(const WorkspaceModel& workspace);

signals:
    // The last frame closed: no workspace window is left.
    void lastFrameClosed();

private:
    struct Host {
        QPointer<QWidget> window;
        // The workspace an auxiliary window was built for.
        std::optional<Uuid> windowID;
    };

    void openWorkspace(WorkspaceModel& workspace);
    void openSingle(Scene scene);
    static bool auxiliary(Scene scene);
    static std::optional<WorkspaceModel::AuxiliaryWindow> auxiliaryKind(Scene scene);
    WorkspaceModel* workspaceFor(Scene scene);
    // After each change of the root: an auxiliary window whose workspace
    // changed is built afresh, one without a workspace closes.
    void followAuxiliaryWorkspaces();
    void frameEmptied(WorkspaceFrame* frame);

    WorkspaceModel& root_;
    FocusTracker& tracker_;
    PageFactory pages_;
    FrameSetUp frames_;
    std::map<Scene, WindowFactory> factories_;
    std::map<Scene, Host> hosts_;
    bool following_ = false;
};

} // namespace tervalane::app
