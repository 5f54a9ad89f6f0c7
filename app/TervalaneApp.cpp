/*
 * Builds the application's parts, wires them together and runs the process from launch to exit.
 * runTervalane first offers the launch to a running instance, then takes the workspace lease, then
 * runs a TervalaneApp under the event loop. The constructor creates the parts in dependency order
 * and registers the window factories, but opens no window; start() does. Menus, the kit, signals,
 * the last frame closing and a logout with pending work all lead to the one QuitController. After
 * the loop, finishStoreCalls has to run before the object is destroyed.
 */
#include "app/TervalaneApp.h"

#include "app/TerminationSignals.h"
#include "app/WorkspacePage.h"
#include "kit/ui/HalvexService.h"
#include "platform/ApplicationSupportFolder.h"
#include "platform/FileSystem.h"
#include "platform/qt/InstanceActivationChannel.h"
#include "store/StoreFailure.h"
#include "store/WorkspaceDatabaseLease.h"
#include "transport/CurlTransport.h"
#include "ui/chooser/DialogFolderChooser.h"
#include "ui/compare/CompareWindow.h"
#include "ui/editors/EditorPickerDialog.h"
#include "ui/info/FileInfoPanelController.h"
#include "ui/log/ConnectionLogWindow.h"
#include "ui/remote-edits/RemoteEditsWindow.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/sites/SitesWindow.h"
#include "ui/trusted-servers/TrustedServersWindow.h"
#include "ui/upload/DialogUploadFileChooser.h"
#include "ui/window/WidgetTextClipboard.h"
#include "ui/window/WidgetWorkspaceWindow.h"
#include "ui/window/WorkspaceFrame.h"

#include <QApplication>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QSessionManager>
#include <QTabWidget>
#include <iostream>
#include <system_error>

namespace tervalane::app {

namespace {

// Edit With… picks an editor on the window it was asked from, the
// applications registered for the file's type first.
void presentEditorPicker(WorkspaceWindow* window, const std::string& title,
                         const std::string& fileName, EditorPicker::Completion completion) {
    auto* shown = qobject_cast<WidgetWorkspaceWindow*>(window);
    // MatchExtension goes by the name alone, so the file's content is not read.
    const QString type =
        QMimeDatabase()
            .mimeTypeForFile(QString::fromStdString(fileName), QMimeDatabase::MatchExtension)
            .name();
    EditorPickerDialog::present(shown ? shown->widget() : nullptr, QString::fromStdString(title),
                                QString(), type, std::move(completion));
}

bool anyFrameOpen(const FocusTracker& frames) {
    for (const WorkspaceFrame* frame : frames.frames())
        if (frame->pageCount() > 0)
            return true;
    return false;
}

} // namespace

TervalaneApp::TervalaneApp(Options options) {
    // With Qt's default, closing the last window would end the loop at once, past the quit alert
    // and the pausing of the queue.
    QApplication::setQuitOnLastWindowClosed(false);
    std::function<void()> quit = options.quit ? std::move(options.quit) : [] {
        QCoreApplication::quit();
    };
    root_ = std::make_unique<WorkspaceModel>(nullptr, std::move(options.storeLocation),
                                             *options.timers, options.queueStore);
    kit_ = std::make_unique<halvex::HalvexService>();
    frames_ = std::make_unique<FocusTracker>();
    quit_ = std::make_unique<QuitController>(
        *root_, *options.timers, [this]() -> QWidget* { return frames_->lastActive(); },
        std::move(quit));
    // The second callback reads commands_, which is created further down. It runs only when a
    // frame is built, so no workspace window may open before commands_ is set.
    scenes_ = std::make_unique<SceneRouter>(
        *root_, *frames_, [this](WorkspaceModel& workspace) { return makePage(workspace); },
        [this](WorkspaceFrame& frame) { commands_->install(frame); });
    menus_ =
        std::make_unique<MenuCommands>(*root_, *kit_, *scenes_, [this] { quit_->requestQuit(); });
    commands_ = std::make_unique<CommandCenter>(*menus_);
    registerWindows();

    // Closing the last workspace window quits the way Quit does; a quit
    // that does not happen brings the main window back, so the process
    // never runs on without a window.
    connect(scenes_.get(), &SceneRouter::lastFrameClosed, quit_.get(),
            &QuitController::requestQuit);
    // When the last frame closes and the user then cancels, no frame has a page and the main
    // window opens again. If Quit was chosen with a window still open, nothing changes.
    connect(quit_.get(), &QuitController::cancelled, this, [this] {
        if (!anyFrameOpen(*frames_))
            scenes_->open(Scene::main);
    });
    kit_->actions().setQuit([this] { quit_->requestQuit(); });
    // The kit starts only once the main window appears, so a quit before that has nothing to stop.
    connect(qApp, &QCoreApplication::aboutToQuit, kit_.get(), [this] {
        if (kit_->started())
            kit_->stop();
    });
    // A logout that may ask is cancelled and asks; one that may not pauses.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& session) {
        if (!root_->hasPendingWork())
            return;
        // cancel() stops the logout as a whole; quitting the application afterwards does not
        // resume it.
        if (session.allowsInteraction()) {
            session.cancel();
            quit_->requestQuit();
        } else {
            quit_->sessionEnding();
        }
    });
}

TervalaneApp::~TervalaneApp() {
    // The pages read their workspaces until they go.
    for (WorkspaceFrame* frame : frames_->frames())
        delete frame;
    // Members are destroyed in reverse order, which would take menus_ and commands_ before
    // scenes_. Resetting it here deletes the single windows while the menus, the kit and the root
    // still exist.
    scenes_.reset();
}

void TervalaneApp::registerWindows() {
    // Every window of its own shows the application's menu bar.
    const auto withMenus = [this](SceneRouter::WindowFactory factory) {
        // The factory is captured by value because the router keeps this wrapper and calls it long
        // after registerWindows has returned.
        return [this, factory](WorkspaceModel& workspace) {
            QWidget* window = factory(workspace);
            menus_->installBar(*window);
            return window;
        };
    };
    scenes_->registerWindow(Scene::log, withMenus([](WorkspaceModel& root) -> QWidget* {
                                return new ConnectionLogWindow(root);
                            }));
    scenes_->registerWindow(Scene::trustedServers, withMenus([](WorkspaceModel& root) -> QWidget* {
                                return new TrustedServersWindow(root);
                            }));
    scenes_->registerWindow(Scene::sites, withMenus([this](WorkspaceModel& workspace) -> QWidget* {
                                auto* window = new SitesWindow(
                                    workspace, {[this](WorkspaceWindow& shown) { raise(shown); },
                                                [this] { scenes_->open(Scene::main); },
                                                [this] {
                                                    scenes_->open(Scene::trustedServers);
                                                }});
                                window->setWindowTitle(QStringLiteral("Tervalane Sites"));
                                return window;
                            }));
    scenes_->registerWindow(Scene::edits, withMenus([](WorkspaceModel& workspace) -> QWidget* {
                                auto* window = new RemoteEditsWindow(workspace);
                                window->resize(700, 370);
                                return window;
                            }));
    scenes_->registerWindow(Scene::settings, [this](WorkspaceModel& root) -> QWidget* {
        // A window that cannot open leaves its button off.
        const auto opener = [this](Scene scene) -> std::function<void()> {
            // Asked when the settings window is built, not when it is registered, so the order of
            // the registrations does not matter.
            if (!scenes_->canOpen(scene))
                return {};
            return [this, scene] {
                scenes_->open(scene);
            };
        };
        auto* window = new SettingsWindow(
            root, *kit_,
            {{opener(Scene::trustedServers), opener(Scene::log)}, CurlTransport::supports});
        // The application's keys work here too, without a bar.
        menus_->attach(*window);
        return window;
    });
    scenes_->registerWindow(Scene::compare, withMenus([](WorkspaceModel& workspace) -> QWidget* {
                                auto* window = new CompareWindow(workspace);
                                window->resize(820, 520);
                                return window;
                            }));
}

// Runs for each page built, so a workspace whose page was closed and opened again gets new
// choosers, clipboard and presenters.
QWidget* TervalaneApp::makePage(WorkspaceModel& workspace) {
    workspace.setFolderChooser(std::make_shared<DialogFolderChooser>());
    workspace.setUploadFileChooser(std::make_shared<DialogUploadFileChooser>());
    workspace.setTextClipboard(std::make_shared<WidgetTextClipboard>());
    workspace.setFileInfoPresenter(std::make_shared<FileInfoPanelController>());
    workspace.setEditorPickerPresenter(presentEditorPicker);
    auto* page = new WorkspacePage(
        workspace, {[this](WorkspaceModel& shown, WorkspaceModel::AuxiliaryWindow kind) {
                        // Comes before open(), which asks the root for the workspace of this kind
                        // and shows nothing if there is none.
                        shown.prepareAuxiliaryWindow(kind);
                        scenes_->open(SceneRouter::sceneOf(kind));
                    },
                    [this] {
                        scenes_->open(Scene::trustedServers);
                    }});
    // Child workspaces do not run the start-up steps. A root page built again after a cancelled
    // quit is connected again, so mainWindowAppeared can run more than once.
    if (&workspace == root_.get())
        connect(&page->mainWindow(), &MainWindow::firstShown, this,
                &TervalaneApp::mainWindowAppeared);
    return page;
}

void TervalaneApp::mainWindowAppeared() {
    // The engine takes the root's network settings before anything
    // connects; the kit starts its shared services once per process.
    root_->applyNetworkDefaults();
    kit_->start();
    emit mainAppeared();
}

// The caller has only a WorkspaceWindow, so the tabs of all frames are searched for the workspace
// it belongs to. Without a match nothing happens.
void TervalaneApp::raise(WorkspaceWindow& window) {
    for (WorkspaceFrame* frame : frames_->frames())
        for (int index = 0; index < frame->pageCount(); ++index)
            if (WorkspaceModel* shown = frame->workspaceOf(frame->tabs().widget(index));
                shown && shown->workspaceWindow() == &window)
                scenes_->raise(*shown);
}

void TervalaneApp::start() {
    activation_ = std::make_unique<platform::InstanceActivationServer>();
    // A later launch opens the main scene, which raises the root's page if a frame shows it and
    // builds it otherwise. Connected before listen(), so no request arrives unheard.
    connect(activation_.get(), &platform::InstanceActivationServer::activationRequested, this,
            [this] { scenes_->open(Scene::main); });
    activation_->listen();
    signals_ = std::make_unique<TerminationSignals>();
    connect(signals_.get(), &TerminationSignals::received, quit_.get(),
            &QuitController::requestQuitFromSignal);
    scenes_->open(Scene::main);
}

void TervalaneApp::finishStoreCalls() {
    // Blocks the calling thread until the calls are done, so it belongs after the event loop, not
    // inside it.
    root_->storeCalls().waitForDone();
}

namespace {

int runWorkspace() {
    TervalaneApp application(TervalaneApp::Options{});
    application.start();
    const int status = QApplication::exec();
    application.finishStoreCalls();
    return status;
}

} // namespace

int runTervalane() {
    // Comes before the lease: a second launch would otherwise meet the running instance's hold on
    // the workspace and show the warning instead of activating it.
    if (platform::requestInstanceActivation())
        return 0;
    // The workspace is this process's for the whole run, or not at all.
    std::unique_ptr<WorkspaceDatabaseLease> lease;
    try {
        const std::string folder = platform::applicationSupportFolder() + "/Tervalane";
        platform::createFolders(folder, 0700);
        // The lease is declared outside the try so that it is held until this function returns,
        // past runWorkspace and its application.
        lease = std::make_unique<WorkspaceDatabaseLease>(folder);
    } catch (const StoreFailure& failure) {
        // Any other failure is the store's to report once it opens.
        if (failure.kind() != StoreFailure::Case::workspaceInUse)
            return runWorkspace();
        const QString text = QString::fromStdString(failure.description());
        std::cerr << failure.description() << '\n';
        auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Tervalane"), text,
                                      QMessageBox::Ok);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(alert, &QMessageBox::finished, qApp, [] { QCoreApplication::exit(1); });
        // Once block() has run, the signals no longer end the process by themselves, so they need
        // a reader here too while the alert waits.
        TerminationSignals stopped;
        QObject::connect(&stopped, &TerminationSignals::received, qApp,
                         [] { QCoreApplication::exit(1); });
        alert->show();
        // The loop's own status is ignored; the result is 1 however it ends.
        QApplication::exec();
        return 1;
    } catch (const std::system_error&) {
        // A folder that cannot be made: the store says so once it opens.
    }
    return runWorkspace();
}

} // namespace tervalane::app
