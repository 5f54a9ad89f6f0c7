/*
 * Adds a frame's own commands to its menu bar after MenuCommands has filled it with the shared
 * menus. install takes the menus that fill returns and uses the last File item as the anchor for
 * the closing commands and the Help menu as the anchor for Window. The actions are children of the
 * frame, and their handlers capture it by reference with the frame as connection context, so both
 * end with it. A tab change asks MenuCommands to recompute its state.
 */
#include "app/CommandCenter.h"

#include "app/MenuCommands.h"
#include "ui/window/TervalaneMenuLabel.h"
#include "ui/window/WorkspaceFrame.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>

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

CommandCenter::CommandCenter(MenuCommands& menus, QObject* parent)
    : QObject(parent), menus_(menus) {}

void CommandCenter::install(WorkspaceFrame& frame) {
    const MenuCommands::Menus menus = menus_.fill(*frame.menuBar());
    // Close and Close Window act on this frame, just above Quit.
    QAction* quit = menus.file->actions().constLast();
    auto* close = new QAction(&frame);
    TervalaneMenuLabel{QStringLiteral("Close"), QStringLiteral("xmark")}.applyTo(*close);
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    // The page is looked up when the action fires, so Close acts on the tab shown then, not the
    // one shown at install.
    connect(close, &QAction::triggered, &frame,
            [&frame] { frame.requestClose(frame.currentPage()); });
    auto* closeWindow = new QAction(&frame);
    TervalaneMenuLabel{QStringLiteral("Close Window"), QStringLiteral("xmark.circle")}.applyTo(
        *closeWindow);
    closeWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W));
    connect(closeWindow, &QAction::triggered, &frame, [&frame] { frame.close(); });
    // Both inserts go before Quit, so the menu ends with Close, Close Window, a separator and
    // Quit.
    menus.file->insertActions(quit, {close, closeWindow});
    menus.file->insertSeparator(quit);

    auto* window = new QMenu(QStringLiteral("&Window"), &frame);
    frame.menuBar()->insertMenu(menus.help->menuAction(), window);
    addCommand(*window, frame, {QStringLiteral("Show Next Tab"), QStringLiteral("chevron.right")},
               QKeySequence(Qt::CTRL | Qt::Key_PageDown), [&frame] { frame.showNextTab(); });
    addCommand(*window, frame,
               {QStringLiteral("Show Previous Tab"), QStringLiteral("chevron.left")},
               QKeySequence(Qt::CTRL | Qt::Key_PageUp), [&frame] { frame.showPreviousTab(); });
    window->addSeparator();
    // Exclusive or flips the full-screen bit alone, so a maximized window keeps its maximized bit
    // on the way in and back.
    QAction* fullScreen = addCommand(
        *window, frame, {QStringLiteral("Enter Full Screen"), QStringLiteral("display.resize")},
        QKeySequence(Qt::Key_F11),
        [&frame] { frame.setWindowState(frame.windowState() ^ Qt::WindowFullScreen); });
    // Full screen can also change without this action, so the title is read from the frame each
    // time the menu opens.
    connect(window, &QMenu::aboutToShow, fullScreen, [fullScreen, &frame] {
        fullScreen->setText(frame.isFullScreen() ? QStringLiteral("Exit Full Screen")
                                                 : QStringLiteral("Enter Full Screen"));
    });
    // Another tab is another workspace: the commands follow it.
    connect(&frame.tabs(), &QTabWidget::currentChanged, &menus_, &MenuCommands::scheduleRevalidate);
}

} // namespace tervalane::app
