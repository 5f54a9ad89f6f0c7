#include "app/CommandCenter.h"

#include "app/QuitController.h"
#include "app/WorkspacePage.h"
#include "ui/window/TervalaneMenuLabel.h"
#include "ui/window/WorkspaceFrame.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace tervalane::app {

namespace {

template <class Run>
QAction* addCommand(QMenu& menu, WorkspaceFrame& frame, const TervalaneMenuLabel& label,
                    const QKeySequence& shortcut, Run&& run) {
    auto* action = new QAction(&frame);
    label.applyTo(*action);
    action->setShortcut(shortcut);
    QObject::connect(action, &QAction::triggered, &frame, std::forward<Run>(run));
    menu.addAction(action);
    return action;
}

} // namespace

CommandCenter::CommandCenter(QuitController& quit, QObject* parent)
    : QObject(parent), quit_(quit) {}

void CommandCenter::install(WorkspaceFrame& frame) {
    QMenu* file = frame.menuBar()->addMenu(QStringLiteral("&File"));
    addCommand(*file, frame, {QStringLiteral("Close"), QStringLiteral("xmark")},
               QKeySequence(Qt::CTRL | Qt::Key_W),
               [&frame] { frame.requestClose(frame.currentPage()); });
    addCommand(*file, frame, {QStringLiteral("Close Window"), QStringLiteral("xmark.circle")},
               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W), [&frame] { frame.close(); });
    file->addSeparator();
    addCommand(*file, frame, {QStringLiteral("Quit Tervalane"), QStringLiteral("powerplug")},
               QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { quit_.requestQuit(); });

    QMenu* window = frame.menuBar()->addMenu(QStringLiteral("&Window"));
    addCommand(*window, frame, {QStringLiteral("Show Next Tab"), QStringLiteral("chevron.right")},
               QKeySequence(Qt::CTRL | Qt::Key_PageDown), [&frame] { frame.showNextTab(); });
    addCommand(*window, frame,
               {QStringLiteral("Show Previous Tab"), QStringLiteral("chevron.left")},
               QKeySequence(Qt::CTRL | Qt::Key_PageUp), [&frame] { frame.showPreviousTab(); });
    window->addSeparator();
    QAction* fullScreen = addCommand(
        *window, frame, {QStringLiteral("Enter Full Screen"), QStringLiteral("display.resize")},
        QKeySequence(Qt::Key_F11),
        [&frame] { frame.setWindowState(frame.windowState() ^ Qt::WindowFullScreen); });
    connect(window, &QMenu::aboutToShow, fullScreen, [fullScreen, &frame] {
        fullScreen->setText(frame.isFullScreen() ? QStringLiteral("Exit Full Screen")
                                                 : QStringLiteral("Enter Full Screen"));
    });

    // The Edit menu that will list it comes later; the shortcut works now.
    auto* find = new QAction(&frame);
    find->setShortcut(QKeySequence::Find);
    connect(find, &QAction::triggered, &frame, [&frame] {
        if (auto* page = qobject_cast<WorkspacePage*>(frame.currentPage()))
            page->mainWindow().searchCommand().focus();
    });
    frame.addAction(find);
}

} // namespace tervalane::app
