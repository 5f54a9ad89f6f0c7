/*
 * Builds the window's toolbar and keeps it in step with the workspace. Presses go to the model or
 * to the commands, and update() carries state the other way, setting texts, tooltips, checks and
 * enabled states from them. The toolbar keeps no copy of that state, so update() must run after a
 * change made elsewhere. Only the two toggles call it themselves after a press.
 */
#include "ui/main/MainToolbar.h"

#include "kit/ui/HalvexSystemSymbols.h"
#include "ui/main/MainWindowCommands.h"
#include "ui/main/TervalaneSearchField.h"
#include "ui/transfers/TransferToolbarButton.h"
#include "workspace/WorkspaceModel.h"

#include <QAction>
#include <QWidget>

namespace tervalane {

namespace {

using Pane = WorkspaceModel::Pane;

// Gaps between items are fixed, never flexible.
constexpr int fixedSpace = 12;

// The constructor and update() both take the field's inputs from here, so its wording follows the
// focused pane from the start. The filter text and the focus request are read from the model at
// the same moment.
TervalaneSearchField::Inputs searchInputs(const WorkspaceModel& model) {
    const bool remote = model.focusedPane() == Pane::remote;
    return {remote ? QStringLiteral("Filter Remote Files") : QStringLiteral("Filter Local Files"),
            remote ? QStringLiteral("Filter remote files") : QStringLiteral("Filter local files"),
            QString::fromStdString(model.filter()), model.requestSearchFocus()};
}

} // namespace

MainToolbar::MainToolbar(WorkspaceModel& model, MainWindowCommands& commands, QWidget* parent)
    : QToolBar(parent), model_(model), commands_(commands) {
    setObjectName(QStringLiteral("mainToolbar"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(18, 18));
    // This is the action with which Qt lets the user hide a toolbar, for instance from the main
    // window's context menu. Disabling it keeps the toolbar in view.
    toggleViewAction()->setEnabled(false);

    localBrowser_ = addItem("localBrowser", "sidebar.left");
    localBrowser_->setCheckable(true);
    // Qt has already flipped the button's check mark when triggered arrives. Calling update()
    // afterwards sets it from the model again, so a press that changes nothing, as in a closed
    // window, does not leave the mark wrong. setChecked() emits toggled but not triggered, so this
    // does not loop.
    connect(localBrowser_, &QAction::triggered, this, [this] {
        if (!model_.closedWindow())
            model_.setShowLocalBrowser(!model_.showLocalBrowser());
        update();
    });
    // The toolbar makes its own button for an action, and that button exists only once the action
    // has been added.
    widgetForAction(localBrowser_)->setObjectName(QStringLiteral("workspace.toggleLocalBrowser"));
    addFixedSpace();
    connect_ = addItem("connect", "powerplug");
    connect_->setText(QStringLiteral("Connect"));
    connect_->setToolTip(QStringLiteral("Connect to a server"));
    connect(connect_, &QAction::triggered, this, &MainToolbar::connectToServer);
    sites_ = addItem("sites", "list.bullet");
    sites_->setText(QStringLiteral("Sites"));
    sites_->setToolTip(QStringLiteral("Manage saved sites"));
    // The sites window opens nothing until it is built (MainWindowCommands).
    connect(sites_, &QAction::triggered, this,
            [this] { commands_.openAuxiliaryWindow(WorkspaceModel::AuxiliaryWindow::sites); });

    addFlexibleSpace();
    upload_ = addItem("upload", "arrow.up");
    upload_->setText(QStringLiteral("Upload"));
    upload_->setToolTip(QStringLiteral("Upload files and folders"));
    // The enabled state dates from the last update(), so the condition is asked again at the
    // press. The download item does the same.
    connect(upload_, &QAction::triggered, this, [this] {
        if (commands_.canBeginUpload())
            commands_.beginUpload();
    });
    download_ = addItem("download", "arrow.down");
    download_->setText(QStringLiteral("Download"));
    download_->setToolTip(QStringLiteral("Download selected remote files"));
    connect(download_, &QAction::triggered, this, [this] {
        if (commands_.canDownload())
            commands_.enqueueDownloads();
    });
    addFixedSpace();
    refresh_ = addItem("refresh", "arrow.clockwise");
    refresh_->setText(QStringLiteral("Refresh"));
    connect(refresh_, &QAction::triggered, this, [this] {
        // The pane focused at the press, not at the last update.
        if (model_.canRefreshFocusedPane())
            model_.refresh(model_.focusedPane());
    });

    addFlexibleSpace();
    inspector_ = addItem("inspector", "sidebar.right");
    inspector_->setCheckable(true);
    connect(inspector_, &QAction::triggered, this, [this] {
        model_.setShowInspector(!model_.showInspector());
        update();
    });
    addFixedSpace();
    transfersButton_ = new TransferToolbarButton(model_);
    transfersButton_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // addWidget() gives the toolbar ownership of the widget and returns an action standing for it.
    // Naming that action lets item() find the entry like any other.
    transfers_ = addWidget(transfersButton_);
    transfers_->setObjectName(QStringLiteral("transfers"));
    addFixedSpace();
    searchField_ = new TervalaneSearchField(searchInputs(model_));
    searchField_->setMinimumWidth(155);
    searchField_->setMaximumWidth(220);
    searchField_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Typing goes straight into the model's filter as UTF-8; update() later feeds the model's text
    // back to the field.
    searchField_->writeText = [this](const QString& text) {
        model_.setFilter(text.toStdString());
    };
    search_ = addWidget(searchField_);
    search_->setObjectName(QStringLiteral("search"));
    // This has to come last, because update() uses the items and the search field made above. It
    // also gives the two toggles their first texts, which addItem() leaves empty.
    update();
}

// Both strings are read as Latin-1. The identifier becomes the object name that item() searches
// for, so it must be unique in the toolbar to be found reliably.
QAction* MainToolbar::addItem(const char* identifier, const char* symbol) {
    QAction* action = addAction(
        halvex::HalvexSystemSymbols::glyphOrSymbol(QString::fromLatin1(symbol), 18), QString());
    action->setObjectName(QString::fromLatin1(identifier));
    return action;
}

void MainToolbar::addFixedSpace() {
    auto* space = new QWidget;
    space->setFixedWidth(fixedSpace);
    addWidget(space);
}

void MainToolbar::addFlexibleSpace() {
    auto* space = new QWidget;
    // The constructor adds two of these. They take up the spare width between them and so part the
    // items into a left, a middle and a right group.
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(space);
}

QAction* MainToolbar::item(const char* identifier) const {
    // Spaces are actions too, but they are given no object name and so do not match an identifier.
    // An unknown identifier gives null.
    for (QAction* action : actions())
        if (action->objectName() == QLatin1String(identifier))
            return action;
    return nullptr;
}

void MainToolbar::connectToServer() {
    // While the connect view is already up, a second press must not wipe the choices made in it.
    if (model_.showConnect())
        return;
    model_.setWantsAdditionalSession(false);
    model_.setRecentDraft(std::nullopt);
    model_.setSelectedSite(std::nullopt);
    model_.setSaveNewSite(false);
    model_.setAutoConnectSavedSite(false);
    // The flag is raised after the resets, so whatever reads the model once it is set finds no
    // site, draft or option left from an earlier use.
    model_.setShowConnect(true);
}

void MainToolbar::update() {
    const bool local = model_.showLocalBrowser();
    localBrowser_->setText(local ? QStringLiteral("Hide Local Browser")
                                 : QStringLiteral("Show Local Browser"));
    localBrowser_->setToolTip(local ? QStringLiteral("Hide the local browser")
                                    : QStringLiteral("Show the local browser"));
    localBrowser_->setChecked(local);
    widgetForAction(localBrowser_)
        ->setAccessibleDescription(local ? QStringLiteral("Shown") : QStringLiteral("Hidden"));

    // Both conditions come from the commands, the same ones the press handlers ask, so button and
    // handler follow one rule.
    upload_->setEnabled(commands_.canBeginUpload());
    download_->setEnabled(commands_.canDownload());
    const bool remote = model_.focusedPane() == Pane::remote;
    refresh_->setToolTip(remote ? QStringLiteral("Refresh remote files")
                                : QStringLiteral("Refresh local files"));
    refresh_->setEnabled(model_.canRefreshFocusedPane());

    const bool inspector = model_.showInspector();
    inspector_->setText(inspector ? QStringLiteral("Hide Inspector")
                                  : QStringLiteral("Show Inspector"));
    // The tooltip repeats the text just set, so it has to follow setText().
    inspector_->setToolTip(inspector_->text());
    inspector_->setChecked(inspector);

    const TervalaneSearchField::Inputs inputs = searchInputs(model_);
    searchField_->setToolTip(inputs.accessibilityName);
    searchField_->update(inputs);
}

} // namespace tervalane
