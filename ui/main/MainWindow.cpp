/*
 * Builds the window of one workspace and refreshes all of it from the model whenever the model
 * reports a change. The constructor creates the parts, wires their signals to the commands, then
 * connects the change signal and runs update() once. update() passes the model's state to the
 * panes, toolbar, status bar, sheets and preview, and repeats if another update was asked for
 * meanwhile. The sort orders are kept here instead: a pane reports a new one through
 * sortingChanged and gets it back on the next pass. The first show event starts monitoring and the
 * two restores.
 */
#include "ui/main/MainWindow.h"

#include "ui/item-details/ItemDetailsPanel.h"
#include "ui/main/BrowserPane.h"
#include "ui/main/MainStatusBar.h"
#include "ui/main/MainToolbar.h"
#include "ui/main/MainWindowSizes.h"
#include "ui/main/SheetCoordinator.h"
#include "ui/main/TervalaneSearchField.h"
#include "ui/partial-discard/PartialDiscardAlert.h"
#include "ui/preview/PreviewWindow.h"
#include "ui/transfers/DiagnosticsSavePanel.h"

#include <QFrame>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace tervalane {

namespace {

using Pane = WorkspaceModel::Pane;

// Width the inspector gets each time it opens, within the 240 to 440 range the constructor allows
// it.
constexpr int inspectorIdealWidth = 300;

// Runs the start-up steps in order for as long as the window lives: the
// restores are awaited, so the folder comes back only after the queue.
QCoro::Task<> startUp(QPointer<MainWindow> window, MainWindowCommands& commands) {
    commands.startMonitoring();
    co_await commands.restoreQueue();
    // The window may be destroyed while the queue is being restored; the guarded pointer is then
    // null and commands is not touched again.
    if (!window)
        co_return;
    co_await commands.restoreFolderOnce();
}

std::optional<QSizeF> availableSize(const QScreen* screen) {
    if (!screen)
        return std::nullopt;
    return QSizeF(screen->availableGeometry().size());
}

} // namespace

// The seen values start as the model's current ones, so the first update() does not report the
// initial selection or focus as a change.
MainWindow::MainWindow(WorkspaceModel& model, MainWindowCommands& commands, QWidget* parent)
    : QMainWindow(parent), model_(model), commands_(commands),
      seenLocalSelection_(model.localSelection()), seenRemoteSelection_(model.remoteSelection()),
      seenFocusedPane_(model.focusedPane()) {
    setObjectName(QStringLiteral("mainWindow"));
    toolbar_ = new MainToolbar(model_, commands_, this);
    addToolBar(toolbar_);

    outer_ = new QSplitter(Qt::Horizontal);
    outer_->setChildrenCollapsible(false);
    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    panes_ = new QSplitter(Qt::Horizontal);
    panes_->setChildrenCollapsible(false);
    localPane_ = new BrowserPane(model_, Pane::local, commands_);
    remotePane_ = new BrowserPane(model_, Pane::remote, commands_);
    for (BrowserPane* pane : {localPane_, remotePane_}) {
        pane->setMinimumHeight(260);
        pane->connectAction = [this] {
            toolbar_->connectToServer();
        };
        // The order is stored first, then update() hands it back to the pane. A pane that reports
        // one while an update runs only asks for another pass.
        pane->sortingChanged = [this, pane](std::vector<FileRowComparator> order) {
            (pane->pane() == Pane::local ? localSort_ : remoteSort_) = std::move(order);
            update();
        };
        panes_->addWidget(pane);
    }
    columnLayout->addWidget(panes_, 1);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    columnLayout->addWidget(line);
    statusBar_ = new MainStatusBar(model_, commands_);
    columnLayout->addWidget(statusBar_);
    outer_->addWidget(column);

    inspector_ = new QScrollArea;
    inspector_->setObjectName(QStringLiteral("inspector"));
    inspector_->setWidgetResizable(true);
    inspector_->setMinimumWidth(240);
    inspector_->setMaximumWidth(440);
    inspectorPanel_ =
        new ItemDetailsPanel(model_, [this] { return commands_.canChangeFiles(Pane::remote); });
    connect(inspectorPanel_, &ItemDetailsPanel::copyPathPressed, this,
            [this](const FileRow& row, Pane pane) { commands_.copyLocation(row, pane); });
    connect(inspectorPanel_, &ItemDetailsPanel::previewPressed, this,
            [this](const FileRow& row, Pane pane) { commands_.preview(row, pane); });
    connect(inspectorPanel_, &ItemDetailsPanel::editWithPressed, this,
            [this](const FileRow& row) { commands_.editRemote(row, false); });
    connect(
        inspectorPanel_, &ItemDetailsPanel::editPermissionsPressed, this,
        [this](const std::vector<RemoteEntry>& entries) { commands_.editPermissions(entries); });
    inspector_->setWidget(inspectorPanel_);
    // Hidden explicitly, so the splitter does not show it when it is added and showInspector()
    // takes it as closed.
    inspector_->hide();
    outer_->addWidget(inspector_);
    // Only the browser column takes up extra width when the window grows; the inspector keeps its
    // own.
    outer_->setStretchFactor(0, 1);
    outer_->setStretchFactor(1, 0);
    setCentralWidget(outer_);

    preview_ = new PreviewWindow(model_, this);
    sheets_ = new SheetCoordinator(model_, *this);
    new PartialDiscardAlert(model_, *this);
    // Help's "Export Transfer Diagnostics…" asks the workspace to export;
    // this shows its save dialog.
    new DiagnosticsSavePanel(model_, *this);

    // update() goes through the parts created above, so neither the signal nor the first call may
    // come before they exist.
    connect(&model_, &WorkspaceModel::changed, this, &MainWindow::update);
    update();
}

MainWindow::~MainWindow() {
    // The tables report on their way out; nothing should answer by updating.
    disconnect(&model_, nullptr, this, nullptr);
}

WindowSearchCommand MainWindow::searchCommand() {
    // Each call raises the number by one, since the search field acts on a number that differs
    // from the last it saw: after 4, a new request is 5. The command may be kept longer than the
    // workspace lives and then does nothing.
    return {QStringLiteral("Filter Files…"), [workspace = QPointer<WorkspaceModel>(&model_)] {
                if (workspace)
                    workspace->setRequestSearchFocus(workspace->requestSearchFocus() + 1);
            }};
}

BrowserPane& MainWindow::pane(Pane pane) const {
    return pane == Pane::local ? *localPane_ : *remotePane_;
}

QWidget& MainWindow::inspectorColumn() const {
    return *inspector_;
}

const std::vector<FileRowComparator>& MainWindow::sortOrder(Pane pane) const {
    return pane == Pane::local ? localSort_ : remoteSort_;
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Show events come again whenever the window is hidden and shown; the start-up steps run for
    // the first one only.
    if (started_)
        return;
    started_ = true;
    emit firstShown();
    // Runs at once up to the first real wait and continues from the event loop; dropping the
    // returned task does not cancel it. Slots connected directly to firstShown have already run.
    startUp(this, commands_);
}

void MainWindow::update() {
    // A handler or a pane may change the workspace while this runs; that
    // change is shown by one more pass, not by a pass inside this one.
    if (updating_) {
        updateAgain_ = true;
        return;
    }
    updating_ = true;
    do {
        // Cleared at the start of a pass, so a request made at any point during it is kept for the
        // next. The loop ends only after a pass without one, so a handler that changed the
        // workspace every time would keep it running.
        updateAgain_ = false;
        const auto& connection = model_.connection();
        setWindowTitle(connection ? QString::fromStdString(connection->host())
                                  : QStringLiteral("Tervalane"));
        localPane_->setVisible(model_.showLocalBrowser());
        showInspector(model_.showInspector());
        if (model_.showInspector())
            inspectorPanel_->update();
        applySizes();
        toolbar_->update();
        localPane_->update(localSort_);
        remotePane_->update(remoteSort_);
        statusBar_->update();
        runHandlers();
        sheets_->update();
        preview_->update();
    } while (updateAgain_);
    updating_ = false;
}

void MainWindow::showInspector(bool shown) {
    // isHidden() tells what was asked for even before the window is on screen, when isVisible()
    // would still be false. Returning here also keeps the width the user dragged, as sizes are set
    // only on opening.
    if (shown == !inspector_->isHidden())
        return;
    inspector_->setVisible(shown);
    // A column that opens starts at its ideal width.
    if (shown) {
        const int total = outer_->width();
        // A width of 1200 is split into 900 and 300; below 300 the first share stops at 0 instead
        // of going negative.
        outer_->setSizes({std::max(total - inspectorIdealWidth, 0), inspectorIdealWidth});
    }
}

void MainWindow::runHandlers() {
    // The seen value is stored before the model is told, so a further change made by the handler
    // is found by the next pass and an unchanged selection is not reported twice.
    if (model_.localSelection() != seenLocalSelection_) {
        seenLocalSelection_ = model_.localSelection();
        model_.selectionDidChange(Pane::local);
    }
    if (model_.remoteSelection() != seenRemoteSelection_) {
        seenRemoteSelection_ = model_.remoteSelection();
        model_.selectionDidChange(Pane::remote);
    }
    // A move of the focus counts as a selection change of the newly focused pane, even if that
    // pane's selection was just reported above.
    if (model_.focusedPane() != seenFocusedPane_) {
        seenFocusedPane_ = model_.focusedPane();
        model_.selectionDidChange(seenFocusedPane_);
    }
}

void MainWindow::applySizes() {
    const QSizeF content =
        MainWindowSizes::minimumContentSize(availableSize(MainWindowSizes::mainScreen()));
    outer_->setMinimumSize(content.toSize());
    const QScreen* screen = MainWindowSizes::screenOf(this);
    const double paneWidth = MainWindowSizes::minimumBrowserWidth(
        screen ? std::optional<double>(screen->availableGeometry().width()) : std::nullopt,
        model_.showInspector(), model_.showLocalBrowser());
    // Rounded up so the whole-pixel minimum never falls below the computed one: an 800 wide screen
    // with the inspector and both panes gives 267.5, which becomes 268.
    for (BrowserPane* pane : {localPane_, remotePane_})
        pane->setMinimumWidth(static_cast<int>(std::ceil(paneWidth)));
}

} // namespace tervalane
