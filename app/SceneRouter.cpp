/*
 * Opens, raises and rebuilds the application's windows. Workspace windows go through
 * openWorkspace, which raises a page already in a frame or adds a new one to the frame the tracker
 * offers, else to a fresh frame. Other windows go through openSingle, which keeps one host per
 * scene in hosts_ and needs a factory registered for the scene beforehand. Changes of the root and
 * emptied frames are handled in posted calls, after the signal that reported them.
 */
#include "app/SceneRouter.h"

#include "platform/qt/EventLoop.h"
#include "ui/window/FocusTracker.h"
#include "ui/window/WorkspaceFrame.h"

#include <QTabWidget>
#include <QWidget>

namespace tervalane::app {

namespace {

// Used when there is no earlier window to take a size from. Settings gets a default QSize, which
// is not valid, so openSingle leaves that window's size alone.
QSize defaultSize(Scene scene) {
    switch (scene) {
    case Scene::log:
        return {760, 400};
    case Scene::edits:
        return {700, 370};
    case Scene::compare:
        return {760, 470};
    case Scene::sites:
        return {760, 520};
    case Scene::trustedServers:
        return {720, 410};
    case Scene::main:
    case Scene::serverWindow:
        return {1160, 800};
    case Scene::settings:
        break;
    }
    return {};
}

void bringForward(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace

SceneRouter::SceneRouter(WorkspaceModel& root, FocusTracker& tracker, PageFactory pages,
                         FrameSetUp frames, QObject* parent)
    : QObject(parent), root_(root), tracker_(tracker), pages_(std::move(pages)),
      frames_(std::move(frames)) {
    // A burst of changes costs one pass: the first sets following_ and posts, the rest return
    // early. The flag is cleared before the pass, so a change made during it posts another.
    connect(&root_, &WorkspaceModel::changed, this, [this] {
        if (following_)
            return;
        following_ = true;
        postTo(this, [this] {
            following_ = false;
            followAuxiliaryWorkspaces();
        });
    });
}

// A host whose window was closed and deleted holds null, and deleting null does nothing.
SceneRouter::~SceneRouter() {
    for (auto& [scene, host] : hosts_)
        delete host.window.data();
}

void SceneRouter::registerWindow(Scene scene, WindowFactory factory) {
    factories_.insert_or_assign(scene, std::move(factory));
}

bool SceneRouter::canOpen(Scene scene) const {
    return scene == Scene::main || scene == Scene::serverWindow || factories_.contains(scene);
}

void SceneRouter::open(Scene scene, std::optional<Uuid> workspace) {
    switch (scene) {
    case Scene::main:
        openWorkspace(root_);
        return;
    case Scene::serverWindow: {
        if (!workspace)
            return;
        const auto& children = root_.childWindows();
        auto child = children.find(*workspace);
        if (child == children.end() || child->second->closedWindow())
            return;
        openWorkspace(*child->second);
        return;
    }
    default:
        openSingle(scene);
    }
}

QWidget* SceneRouter::window(Scene scene) const {
    auto host = hosts_.find(scene);
    return host == hosts_.end() ? nullptr : host->second.window.data();
}

WorkspaceFrame* SceneRouter::frameOf(const WorkspaceModel& workspace) const {
    for (WorkspaceFrame* frame : tracker_.frames())
        if (frame->pageOf(workspace))
            return frame;
    return nullptr;
}

void SceneRouter::raise(const WorkspaceModel& workspace) {
    WorkspaceFrame* frame = frameOf(workspace);
    if (!frame)
        return;
    frame->tabs().setCurrentWidget(frame->pageOf(workspace));
    // show() alone leaves a minimized window minimized, so it is restored first.
    if (frame->isMinimized())
        frame->showNormal();
    bringForward(*frame);
}

void SceneRouter::openWorkspace(WorkspaceModel& workspace) {
    if (frameOf(workspace)) {
        raise(workspace);
        return;
    }
    WorkspaceFrame* frame = tracker_.frameForPage(workspace);
    if (!frame) {
        frame = new WorkspaceFrame(tracker_);
        frame->resize(defaultSize(Scene::main));
        if (frames_)
            frames_(*frame);
        // Connected only where the frame is made, so a frame that takes several pages still calls
        // frameEmptied once when it empties.
        connect(frame, &WorkspaceFrame::emptied, this, [this, frame] { frameEmptied(frame); });
    }
    frame->addPage(pages_(workspace), workspace);
    bringForward(*frame);
}

bool SceneRouter::auxiliary(Scene scene) {
    return auxiliaryKind(scene).has_value();
}

Scene SceneRouter::sceneOf(WorkspaceModel::AuxiliaryWindow kind) {
    switch (kind) {
    case WorkspaceModel::AuxiliaryWindow::sites:
        return Scene::sites;
    case WorkspaceModel::AuxiliaryWindow::edits:
        return Scene::edits;
    case WorkspaceModel::AuxiliaryWindow::compare:
        return Scene::compare;
    }
    return Scene::sites;
}

std::optional<WorkspaceModel::AuxiliaryWindow> SceneRouter::auxiliaryKind(Scene scene) {
    switch (scene) {
    case Scene::sites:
        return WorkspaceModel::AuxiliaryWindow::sites;
    case Scene::edits:
        return WorkspaceModel::AuxiliaryWindow::edits;
    case Scene::compare:
        return WorkspaceModel::AuxiliaryWindow::compare;
    default:
        return std::nullopt;
    }
}

WorkspaceModel* SceneRouter::workspaceFor(Scene scene) {
    const auto kind = auxiliaryKind(scene);
    return kind ? root_.workspaceForAuxiliaryWindow(*kind) : &root_;
}

void SceneRouter::openSingle(Scene scene) {
    auto factory = factories_.find(scene);
    if (factory == factories_.end())
        return;
    WorkspaceModel* workspace = workspaceFor(scene);
    // A recorded workspace that is gone shows nothing.
    if (!workspace)
        return;
    Host& host = hosts_[scene];
    // Only sites, edits and compare carry an ID. For the log both sides are nullopt, so an open
    // log window is raised; a sites window built for workspace A is replaced once B is the
    // recorded one.
    const std::optional<Uuid> windowID =
        auxiliary(scene) ? std::optional<Uuid>(workspace->windowID()) : std::nullopt;
    if (host.window && host.windowID == windowID) {
        bringForward(*host.window);
        return;
    }
    // The replacement takes over the old window's size, which has to be read before the delete.
    const QSize size = host.window ? host.window->size() : defaultSize(scene);
    if (host.window) {
        // WA_DeleteOnClose only schedules the deletion, so the old window is deleted here before
        // the new one is built. If close() already destroyed it, the QPointer is null.
        host.window->close();
        delete host.window.data();
    }
    QWidget* window = factory->second(*workspace);
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (size.isValid())
        window->resize(size);
    host = {window, windowID};
    bringForward(*window);
}

void SceneRouter::followAuxiliaryWorkspaces() {
    for (Scene scene : {Scene::sites, Scene::edits, Scene::compare}) {
        auto host = hosts_.find(scene);
        if (host == hosts_.end() || !host->second.window)
            continue;
        WorkspaceModel* workspace = workspaceFor(scene);
        // Differing IDs send openSingle down its rebuild path instead of raising the window.
        if (!workspace)
            host->second.window->close();
        else if (workspace->windowID() != host->second.windowID)
            openSingle(scene);
    }
}

void SceneRouter::frameEmptied(WorkspaceFrame* frame) {
    QPointer<WorkspaceFrame> emptied(frame);
    // The check runs later, so a page that has meanwhile opened in another frame keeps the signal
    // from going out. The emptied frame may be deleted by then, hence the QPointer.
    postTo(this, [this, emptied] {
        for (WorkspaceFrame* open : tracker_.frames())
            if (open != emptied && open->pageCount() > 0)
                return;
        emit lastFrameClosed();
    });
}

} // namespace tervalane::app
