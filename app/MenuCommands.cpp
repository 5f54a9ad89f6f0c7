/*
 * Owns one set of menu actions that the menu bars share, and keeps their enabling and titles in
 * step with the application. The constructor builds the actions, after which fill can put them
 * into several bars. Focus changes, workspace changes and update checks queue a revalidate, which
 * gathers a context, runs compute and stores the result in state_ for the titles and submenus.
 * state_ can be out of date by the time an item is chosen, so handlers that act on a workspace
 * compute a new state first. The submenus for places, recent connections and sessions are rebuilt
 * at each opening.
 */
#include "app/MenuCommands.h"

#include "app/SceneRouter.h"
#include "app/WorkspacePage.h"
#include "kit/ui/HalvexService.h"
#include "ui/browser/FileTable.h"
#include "ui/window/TervalaneMenuLabel.h"
#include "ui/window/WorkspaceFrame.h"
#include "workspace/BrowserRequest.h"

#include <QAction>
#include <QApplication>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QWindow>

namespace tervalane::app {

namespace {

using Pane = WorkspaceModel::Pane;
using Keys = QList<QKeySequence>;

// The workspace frame a window belongs to: itself, or the frame a sheet
// or dialog of it is attached to.
WorkspaceFrame* frameOfWindow(QWidget* window) {
    // Climbs one window at a time through the parent widgets. A sheet on a dialog on a frame takes
    // two steps up; a window without a parent, or a null start, ends in null.
    while (window) {
        if (auto* frame = qobject_cast<WorkspaceFrame*>(window))
            return frame;
        QWidget* parent = window->parentWidget();
        window = parent ? parent->window() : nullptr;
    }
    return nullptr;
}

// findChildren searches the whole tree below the window, and dialogs parented to it are part of
// that tree. isWindow picks those out from the ordinary child widgets.
bool windowModalSheetOn(const QWidget& window) {
    for (const QWidget* child : window.findChildren<QWidget*>())
        if (child->isWindow() && child->isVisible() && child->windowModality() == Qt::WindowModal)
            return true;
    return false;
}

// Looks through the top-level widgets of the whole application, since an application-modal window
// blocks every frame, whichever one it was opened from.
bool appModalRunning() {
    for (const QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowModality() == Qt::ApplicationModal)
            return true;
    return false;
}

// A tool tip shown as the text it is, never read as markup.
QString plainToolTip(const QString& text) {
    // The surrounding tag makes Qt treat the tip as rich text in each case, and the escaping then
    // shows characters such as an ampersand or angle bracket as typed. Without the tag Qt would
    // guess the format from the content.
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

// Adds a disabled line that tells why a submenu has no rows to choose, such as No Recent
// Connections.
QAction* plainText(QMenu& menu, const QString& text) {
    QAction* line = menu.addAction(TervalaneMenuLabel{text, {}}.text());
    line->setEnabled(false);
    return line;
}

QString sessionTitle(const ParkedSession& session) {
    QString title = QString::fromStdString(session.connection.host()) + QStringLiteral(" /");
    QStringList names;
    for (const std::string& name : session.path.components())
        names << QString::fromStdString(name);
    return title + names.join(QLatin1Char('/'));
}

QString placeTitle(const SavedLocalPlace& place) {
    return QString::fromStdString(place.name) + QStringLiteral(" — ") +
           QString::fromStdString(place.displayPath);
}

} // namespace

MenuCommands::MenuCommands(WorkspaceModel& root, halvex::HalvexService& kit, SceneRouter& scenes,
                           std::function<void()> quit, QObject* parent)
    : QObject(parent), root_(root), kit_(kit), scenes_(scenes), quit_(std::move(quit)) {
    // The default sources read the real widgets and the kit; setSources can replace both.
    sources_ = {windowFactsOf, [this] {
                    return KitFacts{halvex::HalvexService::channel(), kit_.retailEnabled(),
                                    kit_.isCheckingForUpdates()};
                }};
    // A zero interval lets the timer fire once control is back in the event loop, so a burst of
    // signals ends in a single revalidate.
    pending_.setSingleShot(true);
    pending_.setInterval(0);
    connect(&pending_, &QTimer::timeout, this, &MenuCommands::revalidate);
    // The actions must exist before the first revalidate, which looks them up by command and
    // relabels some through stored pointers.
    makeActions();
    follow(&root_);
    // These signals cover changes that a workspace does not report itself: a running update check,
    // focus moving between widgets or windows, and the application becoming active or inactive.
    connect(&kit_, &halvex::HalvexService::isCheckingForUpdatesChanged, this,
            &MenuCommands::scheduleRevalidate);
    connect(qApp, &QApplication::focusChanged, this, &MenuCommands::scheduleRevalidate);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &MenuCommands::scheduleRevalidate);
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            &MenuCommands::scheduleRevalidate);
    // Run directly rather than queued: fill and the submenu builders read state_, whose target is
    // null until the first compute.
    revalidate();
}

MenuCommands::~MenuCommands() = default;

// kitFacts must hold a function, because context calls it untested. An empty windowFacts is
// accepted, but browserOf then finds no browser and the pane commands stay disabled.
void MenuCommands::setSources(Sources sources) {
    sources_ = std::move(sources);
    revalidate();
}

// Gathers what compute needs at this moment. With no active window, or one that belongs to no
// frame, focused stays null and compute falls back to another target.
CommandContext MenuCommands::context() const {
    CommandContext context{root_};
    QWidget* active = QApplication::activeWindow();
    if (WorkspaceFrame* frame = frameOfWindow(active)) {
        QWidget* page = frame->currentPage();
        context.focused = frame->workspaceOf(page);
        // The cast fails for a page of another kind, which leaves windowSearch empty. Find is then
        // disabled and keeps its default title.
        if (auto* shown = qobject_cast<WorkspacePage*>(page)) {
            WindowSearchCommand search = shown->mainWindow().searchCommand();
            context.windowSearch = SearchFacts{search.title, std::move(search.focus)};
        }
    }
    context.kit = sources_.kitFacts();
    // The fields are filled in the order of KeyWindowFacts. A sheet is an active window that has a
    // parent and is window-modal, so a window-modal window without a parent does not count as one.
    context.keyWindow = {active != nullptr,
                         active && active->parentWidget() &&
                             active->windowModality() == Qt::WindowModal,
                         active && windowModalSheetOn(*active), appModalRunning()};
    context.windowFacts = sources_.windowFacts;
    return context;
}

// While a pass is waiting, further requests are dropped; the waiting pass reads the state as it is
// when it runs, so it covers them too.
void MenuCommands::scheduleRevalidate() {
    if (!pending_.isActive())
        pending_.start();
}

// Called again at each revalidate for workspaces that may already be followed. The unique
// connection keeps one workspace from being connected twice; without it connections would pile up
// with each pass. Null is accepted because there may be no browser.
void MenuCommands::follow(WorkspaceModel* workspace) {
    if (workspace)
        connect(workspace, &WorkspaceModel::changed, this, &MenuCommands::scheduleRevalidate,
                Qt::UniqueConnection);
}

// Brings state_, the enabling and the titles up to date in one go. It runs from the timer and also
// directly when a menu is about to show, so that the menu opens with current items.
void MenuCommands::revalidate() {
    // This pass does the work of a queued one, so the queued one is cancelled.
    pending_.stop();
    state_ = compute(context());
    // The workspace in front may be one not met before. Following it here means that its later
    // changes also lead to a revalidate.
    follow(state_.target);
    follow(state_.browser);
    for (auto& [command, action] : actions_)
        action->setEnabled(state_.can(command));
    // A submenu is destroyed along with its menu bar, and its pointer then turns null. Such
    // entries must go before the loop below dereferences the rest.
    std::erase_if(placeMenus_, [](const QPointer<QMenu>& menu) { return !menu; });
    for (const QPointer<QMenu>& places : placeMenus_)
        places->setEnabled(state_.can(Command::savedLocalPlaces));
    applyTitles();
}

// Rewrites the titles that depend on state. They come from the target, which exists even without a
// browser, so the items read correctly while they are disabled. The actions are shared, so one
// change shows in each bar that holds them.
void MenuCommands::applyTitles() {
    WorkspaceModel& target = *state_.target;
    // Label and tool tip are changed together, so the tip does not keep the former title.
    const auto relabel = [](QAction* action, const QString& title, const QString& symbol) {
        TervalaneMenuLabel{title, symbol}.applyTo(*action);
        action->setToolTip(plainToolTip(title));
    };
    relabel(action(Command::deleteSelection),
            target.focusedPane() == Pane::remote ? QStringLiteral("Delete from Server…")
                                                 : QStringLiteral("Move to Trash…"),
            QStringLiteral("trash"));
    relabel(action(Command::toggleLocalBrowser),
            target.showLocalBrowser() ? QStringLiteral("Hide Local Browser")
                                      : QStringLiteral("Show Local Browser"),
            QStringLiteral("sidebar.left"));
    relabel(action(Command::toggleTransfers),
            target.showTransfers() ? QStringLiteral("Hide Transfers")
                                   : QStringLiteral("Show Transfers"),
            QStringLiteral("arrow.down.circle"));
    relabel(action(Command::toggleInspector),
            target.showInspector() ? QStringLiteral("Hide Inspector")
                                   : QStringLiteral("Show Inspector"),
            QStringLiteral("sidebar.right"));
    relabel(action(Command::toggleLinkedBrowsing),
            target.browsingLinked() ? QStringLiteral("Unlink Folder Browsing")
                                    : QStringLiteral("Link Folder Browsing"),
            QStringLiteral("link"));
    relabel(action(Command::find), state_.findTitle, QStringLiteral("magnifyingglass"));
    relabel(pause_,
            target.queuePaused() ? QStringLiteral("Resume Queue") : QStringLiteral("Pause Queue"),
            target.queuePaused() ? QStringLiteral("play.circle") : QStringLiteral("pause.circle"));
    {
        // The mark mirrors the settings owner's value, because that is where toggleShowHidden
        // writes. Signals are held back while the mark is copied from the model.
        QAction* hidden = action(Command::showHidden);
        const QSignalBlocker quiet(hidden);
        hidden->setChecked(settingsOwner(target).showHidden());
    }
    // The item disappears when no editor is preferred, and its last title stays on the hidden
    // action. editInPreferred compares the stored editor again before it acts.
    editIn_->setVisible(state_.preferredEditor.has_value());
    if (state_.preferredEditor)
        relabel(editIn_,
                QStringLiteral("Edit in ") +
                    QString::fromStdString(state_.preferredEditor->displayName),
                QStringLiteral("square.and.pencil"));
    // Hidden when updates are not offered at all; during a check the item stays visible and is
    // only disabled, through its command.
    update_->setVisible(state_.offersUpdates);
    relabel(update_,
            state_.appStoreChannel ? QStringLiteral("Open App Store Updates…")
                                   : QStringLiteral("Check for Updates…"),
            QStringLiteral("arrow.down.circle"));
    // Settings has no Command value, so the loop in revalidate does not reach it and its enabling
    // is set here.
    settings_->setEnabled(scenes_.canOpen(Scene::settings));
}

// Creates an action that belongs to this object and not to a menu, so it outlives the bars it is
// placed in. Entering it in all_ lets attach hand it to a window and lets fill find it by title or
// object name. Actions made by this overload alone are left out of the enabling pass.
template <class Run>
QAction* MenuCommands::add(const QString& title, const QString& symbol, Keys keys, Run run) {
    auto* created = new QAction(this);
    TervalaneMenuLabel{title, symbol}.applyTo(*created);
    created->setToolTip(plainToolTip(title));
    created->setShortcuts(keys);
    connect(created, &QAction::triggered, this, std::move(run));
    all_.push_back(created);
    return created;
}

// Also records the action under its command. revalidate then sets its enabling from compute, so a
// command registered here needs a test there or it stays disabled.
template <class Run>
QAction* MenuCommands::add(Command command, const QString& title, const QString& symbol, Keys keys,
                           Run run) {
    QAction* created = add(title, symbol, std::move(keys), std::move(run));
    actions_.emplace(command, created);
    return created;
}

// Wraps a handler so that the state is computed again when the item is chosen, and nothing happens
// if the command is no longer allowed. The browser is dereferenced untested: this holds because
// compute enables the commands passed here only when a browser exists. A command that can be
// enabled without one, such as newWindow, must not go through this wrapper.
template <class Run> auto MenuCommands::onBrowser(Command command, Run run) {
    return [this, command, run] {
        CommandState fresh = compute(context());
        if (fresh.can(command))
            run(fresh, *fresh.browser);
    };
}

void MenuCommands::makeActions() {
    makeFileActions();
    makeEditActions();
    makeViewActions();
    makeGoActions();
    makeConnectionActions();
    makeTransferActions();
    makeHelpActions();
}

void MenuCommands::makeFileActions() {
    const auto ctrl = [](Qt::Key key) {
        return QKeySequence(Qt::CTRL | key);
    };
    add(Command::newWindow, QStringLiteral("New Connection Window"),
        QStringLiteral("macwindow.badge.plus"), {ctrl(Qt::Key_N)},
        [this] { openWorkspace(false); });
    add(Command::newTab, QStringLiteral("New Connection Tab"),
        QStringLiteral("plus.square.on.square"), {ctrl(Qt::Key_T)},
        [this] { openWorkspace(true); });
    add(Command::open, QStringLiteral("Open"), QStringLiteral("arrow.up.forward.square"),
        {ctrl(Qt::Key_O)}, onBrowser(Command::open, [](CommandState&, WorkspaceModel& browser) {
            // The row is read from the workspace again, and the handler does nothing if none is
            // focused by now.
            if (std::optional<FileRow> row = browser.focusedRow())
                browser.open(*row, browser.focusedPane());
        }));
    add(Command::preview, QStringLiteral("Preview"), QStringLiteral("eye"), {ctrl(Qt::Key_Y)},
        onBrowser(Command::preview, [](CommandState& fresh, WorkspaceModel& browser) {
            // front is valid here because compute enables Preview only when exactly one row is
            // selected.
            browser.preview(fresh.selection.front(), browser.focusedPane());
        }));
    editIn_ = add(Command::editInPreferred, QStringLiteral("Edit in"),
                  QStringLiteral("square.and.pencil"), {}, [this] { editInPreferred(); });
    add(Command::editWith, QStringLiteral("Edit With…"), QStringLiteral("square.and.pencil"), {},
        [this] { editWith(); });
    add(Command::newFolder, QStringLiteral("New Folder…"), QStringLiteral("folder.badge.plus"),
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)},
        onBrowser(Command::newFolder, [](CommandState&, WorkspaceModel& browser) {
            browser.request(BrowserCommand::folder, browser.focusedPane(), std::nullopt);
        }));
    // F2 belongs to the focused table, which renames the same way; shown here.
    QAction* rename = add(Command::rename, QStringLiteral("Rename"), QStringLiteral("pencil"), {},
                          onBrowser(Command::rename, [](CommandState& fresh, WorkspaceModel&) {
                              // The table pointer is set whenever this runs, as Rename is enabled
                              // only with a file table.
                              fresh.fileTable->renameBrowserSelection();
                          }));
    // Qt shows the text after a tab in the shortcut column without registering a key, so the
    // focused table still receives F2 itself.
    rename->setText(rename->text() + QStringLiteral("\tF2"));
    // Key_unknown marks a command without a shortcut: Move To gets an empty key list, while
    // Duplicate gets Ctrl+D. Both pass the one selected row, which their enabling test guarantees.
    for (auto [command, kind, title, symbol, key] :
         {std::tuple{Command::moveTo, BrowserCommand::move, "Move To…", "folder", Qt::Key_unknown},
          std::tuple{Command::duplicate, BrowserCommand::duplicate, "Duplicate…", "doc.on.doc",
                     Qt::Key_D}})
        add(command, QString::fromUtf8(title), QString::fromUtf8(symbol),
            key == Qt::Key_unknown ? Keys{} : Keys{ctrl(key)},
            onBrowser(command, [kind](CommandState& fresh, WorkspaceModel& browser) {
                browser.request(kind, browser.focusedPane(), fresh.selection.front());
            }));
    add(Command::getInfo, QStringLiteral("Get Info"), QStringLiteral("info.circle"),
        {ctrl(Qt::Key_I)}, onBrowser(Command::getInfo, [](CommandState&, WorkspaceModel& browser) {
            if (std::optional<FileRow> row = browser.focusedRow())
                browser.showInfo(*row, browser.focusedPane());
        }));
    // The title given here is the one for the local pane; applyTitles changes it to Delete from
    // Server when the target's remote pane is focused.
    add(Command::deleteSelection, QStringLiteral("Move to Trash…"), QStringLiteral("trash"),
        {ctrl(Qt::Key_Backspace), QKeySequence(Qt::Key_Delete)}, [this] { deleteSelection(); });
}

// Sends an editing command to whatever widget has the focus. A file table answers with its own
// action, other widgets through a slot found by name, and a widget without that slot ignores the
// command.
void MenuCommands::focusedText(const char* slot, QAction* (FileTable::*tableAction)() const) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return;
    if (auto* table = qobject_cast<FileTable*>(focus)) {
        // A null member pointer means that file tables have no such action, so Undo on a table
        // does nothing.
        if (!tableAction)
            return;
        QAction* own = (table->*tableAction)();
        // The table's action is refreshed before its enabling is tested, so the decision rests on
        // the present selection and clipboard rather than on an earlier moment.
        table->refreshActions();
        if (own->isEnabled())
            own->trigger();
        return;
    }
    // Text fields and editors have these slots; anything else has no text.
    if (focus->metaObject()->indexOfSlot(QByteArray(slot).append("()").constData()) >= 0)
        QMetaObject::invokeMethod(focus, slot);
}

void MenuCommands::makeEditActions() {
    // The focused widget keeps its own editing keys; the items show them.
    struct Standard {
        const char* title;
        const char* symbol;
        QKeySequence::StandardKey key;
        const char* slot;
        // The file table's counterpart of the slot, or null where a table has none.
        QAction* (FileTable::*tableAction)() const;
    };
    for (const Standard& item :
         {Standard{"Undo", "arrow.uturn.backward", QKeySequence::Undo, "undo", nullptr},
          Standard{"Redo", "arrow.uturn.forward", QKeySequence::Redo, "redo", nullptr},
          Standard{"Cut", "scissors", QKeySequence::Cut, "cut", nullptr},
          Standard{"Copy", "doc.on.doc", QKeySequence::Copy, "copy", &FileTable::copyAction},
          Standard{"Paste", "doc.on.clipboard", QKeySequence::Paste, "paste",
                   &FileTable::pasteAction},
          Standard{"Select All", "checkmark.circle", QKeySequence::SelectAll, "selectAll",
                   nullptr}}) {
        // Created with an empty key list. These actions reach whole windows through attach, and a
        // real shortcut here would compete with the widget that handles the key.
        QAction* created = add(QString::fromUtf8(item.title), QString::fromUtf8(item.symbol), {},
                               [this, item] { focusedText(item.slot, item.tableAction); });
        created->setText(created->text() + QLatin1Char('\t') +
                         QKeySequence(item.key).toString(QKeySequence::NativeText));
        // The slot name doubles as the object name, by which fill finds these items for the Edit
        // menu. Renaming one side alone would drop the item from the menu.
        created->setObjectName(QString::fromUtf8(item.slot));
    }
    add(Command::copyPath, QStringLiteral("Copy Path"), QStringLiteral("doc.on.doc"),
        {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C)},
        onBrowser(Command::copyPath, [](CommandState&, WorkspaceModel& browser) {
            if (std::optional<FileRow> row = browser.focusedRow())
                browser.copyLocation(*row, browser.focusedPane(), false);
        }));
    // The address never carries a password (the connection's clipboard form).
    add(Command::copyURL, QStringLiteral("Copy URL"), QStringLiteral("link"),
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)},
        onBrowser(Command::copyURL, [](CommandState&, WorkspaceModel& browser) {
            // The pane can be fixed to remote because the command is enabled only while the remote
            // pane is focused.
            if (std::optional<FileRow> row = browser.focusedRow())
                browser.copyLocation(*row, Pane::remote, true);
        }));
    add(Command::find, QStringLiteral("Find…"), QStringLiteral("magnifyingglass"),
        {QKeySequence(Qt::CTRL | Qt::Key_F)}, [this] {
            // The context is kept in a variable because its search function is needed after the
            // test. An enabled Find implies that windowSearch holds a value.
            CommandContext now = context();
            if (compute(now).can(Command::find))
                now.windowSearch->focus();
        });
    settings_ =
        add(QStringLiteral("Settings…"), QStringLiteral("gearshape"),
            {QKeySequence(Qt::CTRL | Qt::Key_Comma)}, [this] { scenes_.open(Scene::settings); });
}

void MenuCommands::makeViewActions() {
    add(Command::toggleLocalBrowser, QStringLiteral("Show Local Browser"),
        QStringLiteral("sidebar.left"), {},
        onBrowser(Command::toggleLocalBrowser, [](CommandState&, WorkspaceModel& browser) {
            browser.setShowLocalBrowser(!browser.showLocalBrowser());
        }));
    add(Command::toggleTransfers, QStringLiteral("Show Transfers"),
        QStringLiteral("arrow.down.circle"), {}, [this] {
            // With an open window the target is raised and its transfers are toggled. Without one
            // they are switched on in the root rather than toggled, so the main window that opens
            // next shows them whatever the former setting was.
            WorkspaceModel& target = *compute(context()).target;
            if (target.workspaceWindow() && !target.closedWindow()) {
                scenes_.raise(target);
                // Raising a window can change which workspace is in front, so the target is worked
                // out again before the toggle.
                WorkspaceModel& again = *compute(context()).target;
                again.setShowTransfers(!again.showTransfers());
                return;
            }
            root_.setShowTransfers(true);
            scenes_.open(Scene::main);
        });
    add(Command::toggleInspector, QStringLiteral("Show Inspector"), QStringLiteral("sidebar.right"),
        {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I)},
        onBrowser(Command::toggleInspector, [](CommandState&, WorkspaceModel& browser) {
            browser.setShowInspector(!browser.showInspector());
        }));
    add(Command::columns, QStringLiteral("Columns…"), QStringLiteral("tablecells"), {},
        onBrowser(Command::columns, [](CommandState& fresh, WorkspaceModel&) {
            fresh.fileTable->showBrowserColumns();
        }));
    // Ctrl+H: Shift+period lies on different keys from one layout to another.
    add(Command::showHidden, QStringLiteral("Show Hidden Files"), QStringLiteral("eye"),
        {QKeySequence(Qt::CTRL | Qt::Key_H)}, [this](bool checked) { toggleShowHidden(checked); })
        ->setCheckable(true);
    add(Command::refresh, QStringLiteral("Refresh"), QStringLiteral("arrow.clockwise"),
        {QKeySequence(Qt::CTRL | Qt::Key_R), QKeySequence(Qt::Key_F5)},
        onBrowser(Command::refresh, [](CommandState&, WorkspaceModel& browser) {
            browser.refresh(browser.focusedPane());
        }));
}

// By the time this runs Qt has already flipped the mark. If no browser can take the command, the
// mark is put back to the stored value; otherwise the new value goes to the settings owner, which
// the windows follow.
void MenuCommands::toggleShowHidden(bool checked) {
    const CommandState fresh = compute(context());
    QAction* hidden = action(Command::showHidden);
    if (!fresh.browser) {
        const QSignalBlocker quiet(hidden);
        hidden->setChecked(settingsOwner(*fresh.target).showHidden());
        return;
    }
    settingsOwner(*fresh.browser).setShowHidden(checked);
}

void MenuCommands::makeGoActions() {
    // A shorthand for Go commands that need nothing but the workspace. It adds the onBrowser test
    // to each, so the functions passed in may assume that the command is still allowed.
    const auto navigation = [this](Command command, const char* title, const char* symbol,
                                   Keys keys, std::function<void(WorkspaceModel&)> run) {
        add(command, QString::fromUtf8(title), QString::fromUtf8(symbol), std::move(keys),
            onBrowser(command, [run](CommandState&, WorkspaceModel& browser) { run(browser); }));
    };
    using K = QKeySequence;
    navigation(Command::focusLocal, "Focus Local Browser", "sidebar.left",
               {K(Qt::CTRL | Qt::ALT | Qt::Key_1)},
               [](WorkspaceModel& w) { w.focusBrowser(Pane::local); });
    navigation(Command::focusRemote, "Focus Remote Browser", "sidebar.right",
               {K(Qt::CTRL | Qt::ALT | Qt::Key_2)},
               [](WorkspaceModel& w) { w.focusBrowser(Pane::remote); });
    // Alt with the arrows is what file managers use here; Ctrl+Alt with
    // them switches desktops.
    navigation(Command::back, "Back", "chevron.left",
               {K(Qt::CTRL | Qt::Key_BracketLeft), K(Qt::ALT | Qt::Key_Left)},
               [](WorkspaceModel& w) { w.navigate(w.focusedPane(), -1); });
    navigation(Command::forward, "Forward", "chevron.right",
               {K(Qt::CTRL | Qt::Key_BracketRight), K(Qt::ALT | Qt::Key_Right)},
               [](WorkspaceModel& w) { w.navigate(w.focusedPane(), 1); });
    navigation(Command::enclosingFolder, "Enclosing Folder", "arrow.up",
               {K(Qt::CTRL | Qt::Key_Up), K(Qt::ALT | Qt::Key_Up)},
               [](WorkspaceModel& w) { w.navigate(w.focusedPane(), 0); });
    navigation(Command::goToFolder, "Go to Folder…", "folder",
               {K(Qt::CTRL | Qt::SHIFT | Qt::Key_G), K(Qt::CTRL | Qt::Key_L)},
               [](WorkspaceModel& w) { w.beginGoToFolder(w.focusedPane()); });
    navigation(Command::chooseLocalFolder, "Choose Local Folder…", "folder.badge.plus",
               {K(Qt::CTRL | Qt::ALT | Qt::Key_O)},
               [](WorkspaceModel& w) { w.presentLocalFolderChooser(std::nullopt); });
    navigation(
        Command::homeFolder, "Home Folder", "house", {K(Qt::CTRL | Qt::SHIFT | Qt::Key_H)},
        [](WorkspaceModel& w) { w.openCommonLocalDestination(CommonLocalDestination::home); });
    navigation(
        Command::desktop, "Desktop", "desktopcomputer", {K(Qt::CTRL | Qt::SHIFT | Qt::Key_D)},
        [](WorkspaceModel& w) { w.openCommonLocalDestination(CommonLocalDestination::desktop); });
    // Ctrl+Alt+L locks the screen on the usual desktops.
    navigation(
        Command::downloads, "Downloads", "arrow.down.circle", {K(Qt::CTRL | Qt::SHIFT | Qt::Key_L)},
        [](WorkspaceModel& w) { w.openCommonLocalDestination(CommonLocalDestination::downloads); });
    navigation(Command::toggleLinkedBrowsing, "Link Folder Browsing", "link", {},
               [](WorkspaceModel& w) { w.toggleLinkedBrowsing(); });
}

void MenuCommands::makeConnectionActions() {
    add(QStringLiteral("Connect…"), QStringLiteral("cable.connector"),
        {QKeySequence(Qt::CTRL | Qt::Key_K)}, [this] { quickConnect(); });
    add(Command::disconnect, QStringLiteral("Disconnect"), QStringLiteral("eject"), {},
        onBrowser(Command::disconnect,
                  [](CommandState&, WorkspaceModel& browser) { browser.disconnect(); }));
    // Has no Command value and so stays enabled. openAuxiliary works from the target, which exists
    // without a focused workspace.
    add(QStringLiteral("Sites"), QStringLiteral("list.bullet"), {}, [this] {
        openAuxiliary(WorkspaceModel::AuxiliaryWindow::sites);
    })->setObjectName(QStringLiteral("sites"));
    // Goes through onTargetWindow so that the session begins in a workspace with a window on
    // screen, or in the root just before its window opens.
    add(QStringLiteral("New Server Session…"), QStringLiteral("server.rack"), {}, [this] {
        onTargetWindow([](WorkspaceModel& workspace) { workspace.beginAdditionalSession(); });
    });
    add(QStringLiteral("Connection Log"), QStringLiteral("terminal"), {},
        [this] { scenes_.open(Scene::log); });
}

void MenuCommands::makeTransferActions() {
    add(Command::upload, QStringLiteral("Upload…"), QStringLiteral("arrow.up"),
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return)},
        onBrowser(Command::upload,
                  [](CommandState&, WorkspaceModel& browser) { browser.beginUpload(); }));
    add(Command::download, QStringLiteral("Download"), QStringLiteral("arrow.down"),
        {QKeySequence(Qt::CTRL | Qt::Key_Return)},
        onBrowser(Command::download,
                  [](CommandState&, WorkspaceModel& browser) { browser.enqueueDownloads(); }));
    // For transfer commands, which need no visible browser: they act on the target even when a
    // settings window is in front. The handler makes no enabling test of its own and relies on the
    // state of the action.
    const auto onTarget = [this](std::function<void(WorkspaceModel&)> run) {
        return [this, run] {
            run(*compute(context()).target);
        };
    };
    // Kept in a member because applyTitles switches its title between Pause Queue and Resume
    // Queue.
    pause_ = add(QStringLiteral("Pause Queue"), QStringLiteral("pause.circle"), {},
                 onTarget([](WorkspaceModel& target) { target.togglePause(); }));
    add(Command::cancelActiveDownloads, QStringLiteral("Active Downloads"),
        QStringLiteral("arrow.down.circle"), {},
        onTarget([](WorkspaceModel& target) { target.cancelActive(); }));
    add(Command::cancelActiveUploads, QStringLiteral("Active Uploads"),
        QStringLiteral("arrow.up.circle"), {}, onTarget([](WorkspaceModel& target) {
            // Active uploads are stopped at the transfer owner when there is one, while the other
            // cancel commands go to the target itself.
            settingsOwner(target).stopActiveUploads(TransferQueueIntent::cancelled);
        }));
    add(Command::cancelQueuedUploads, QStringLiteral("Queued Uploads"),
        QStringLiteral("arrow.up.circle"), {},
        onTarget([](WorkspaceModel& target) { target.cancelQueuedUploads(); }));
    add(Command::cancelQueuedDownloads, QStringLiteral("Queued Downloads"),
        QStringLiteral("arrow.down.circle"), {},
        onTarget([](WorkspaceModel& target) { target.cancelQueued(); }));
    add(QStringLiteral("Clear Finished"), QStringLiteral("checkmark.circle"), {},
        onTarget([](WorkspaceModel& target) { target.clearFinished(); }));
    add(QStringLiteral("Remote Edits"), QStringLiteral("pencil"), {},
        [this] { openAuxiliary(WorkspaceModel::AuxiliaryWindow::edits); });
    // Tested when shown only: choosing it records the window it came from.
    add(Command::compare, QStringLiteral("Compare Folders…"), QStringLiteral("rectangle.split.2x1"),
        {}, [this] { openAuxiliary(WorkspaceModel::AuxiliaryWindow::compare); });
}

void MenuCommands::makeHelpActions() {
    add(QStringLiteral("Tervalane Help"), QStringLiteral("questionmark.circle"), {},
        [this] { kit_.showHelp(); });
    add(QStringLiteral("Release Notes"), QStringLiteral("doc.text"), {},
        [this] { kit_.actions().showReleaseNotes(); });
    add(QStringLiteral("Contact Halvex Support…"), QStringLiteral("envelope"), {},
        [this] { kit_.actions().showSupport(); });
    add(QStringLiteral("Debug Log"), QStringLiteral("terminal"), {},
        [this] { kit_.actions().showDebugLog(); });
    // Uses the target, so diagnostics can be exported while no workspace is focused.
    add(QStringLiteral("Export Transfer Diagnostics…"), QStringLiteral("square.and.arrow.up"), {},
        [this] { compute(context()).target->exportDiagnostics(); });
    add(QStringLiteral("Privacy Policy"), QStringLiteral("hand.raised"), {}, [this] {
        kit_.actions().showWebsite(halvex::HalvexWebsiteDestination::Case::privacyPolicy);
    });
    add(QStringLiteral("Acknowledgments"), QStringLiteral("doc.plaintext"), {},
        [this] { kit_.showAcknowledgments(); });
    add(QStringLiteral("About Tervalane"), QStringLiteral("info.circle"), {},
        [this] { kit_.actions().showAbout(); });
    // Kept in a member for its changing title and visibility, and registered under a command so
    // that it is disabled while a check runs.
    update_ =
        add(Command::checkForUpdates, QStringLiteral("Check for Updates…"),
            QStringLiteral("arrow.down.circle"), {}, [this] { kit_.actions().checkForUpdates(); });
    // The work is left to the function given to the constructor.
    add(QStringLiteral("Quit Tervalane"), QStringLiteral("powerplug"),
        {QKeySequence(Qt::CTRL | Qt::Key_Q)}, [this] { quit_(); })
        ->setObjectName(QStringLiteral("quit"));
}

// Applies a change to a workspace whose window the user can see. An open target is raised first
// and then changed. Without an open window the root is changed before the main scene opens, so the
// new window comes up with the change in place.
void MenuCommands::onTargetWindow(const std::function<void(WorkspaceModel&)>& change) {
    WorkspaceModel& target = *compute(context()).target;
    if (target.workspaceWindow() && !target.closedWindow()) {
        scenes_.raise(target);
        // Computed again after the raise, as another workspace may be the target by now.
        change(*compute(context()).target);
        return;
    }
    change(root_);
    scenes_.open(Scene::main);
}

void MenuCommands::quickConnect() {
    onTargetWindow([](WorkspaceModel& workspace) {
        // If the connection form is already up it is left alone, so a draft the user is typing is
        // not cleared.
        if (workspace.showConnect())
            return;
        workspace.setWantsAdditionalSession(false);
        workspace.setRecentDraft(std::nullopt);
        workspace.setSelectedSite(std::nullopt);
        workspace.setSaveNewSite(false);
        workspace.setAutoConnectSavedSite(false);
        // Set last, so the form appears after the old draft, site and saving choices have been
        // reset.
        workspace.setShowConnect(true);
    });
}

void MenuCommands::openWorkspace(bool tab) {
    // The target creates the new workspace and returns its id; the scene router then opens a
    // window for that id.
    WorkspaceModel& target = *compute(context()).target;
    // None: eight sessions are reserved and the target shows why.
    if (std::optional<Uuid> child = target.newWorkspace(tab))
        scenes_.open(Scene::serverWindow, *child);
}

void MenuCommands::deleteSelection() {
    // One state supplies the test, the rows and the browser, so the rows requested for deletion
    // are those that were tested.
    const CommandState fresh = compute(context());
    if (!fresh.can(Command::deleteSelection))
        return;
    fresh.browser->requestDeletion(fresh.selection, fresh.browser->focusedPane());
}

// The workspace is prepared before the scene opens, so the window finds its source already
// recorded.
void MenuCommands::openAuxiliary(WorkspaceModel::AuxiliaryWindow kind) {
    compute(context()).target->prepareAuxiliaryWindow(kind);
    scenes_.open(SceneRouter::sceneOf(kind));
}

void MenuCommands::showWorkingCopies(QPointer<WorkspaceModel> workspace) {
    // This is run as a callback from editRemote, and the workspace may have been destroyed in the
    // meantime; the guarded pointer is null then.
    if (!workspace)
        return;
    workspace->prepareAuxiliaryWindow(WorkspaceModel::AuxiliaryWindow::edits);
    scenes_.open(Scene::edits);
}

void MenuCommands::editInPreferred() {
    // The editor the item named when it was last shown.
    const std::optional<EditorApplication> shown = state_.preferredEditor;
    const CommandState fresh = compute(context());
    // Both editors must match. If the item said one editor and the selection or the preferences
    // now lead to another, nothing is opened, so a file does not land in an editor the user did
    // not choose.
    if (!fresh.can(Command::editInPreferred) || !shown || fresh.preferredEditor != shown)
        return;
    // The callback keeps a guarded pointer instead of a plain one, because it can run after the
    // workspace is gone.
    QPointer<WorkspaceModel> browser(fresh.browser);
    browser->editRemote(fresh.selection.front(), true,
                        [this, browser] { showWorkingCopies(browser); });
}

void MenuCommands::editWith() {
    const CommandState fresh = compute(context());
    if (!fresh.can(Command::editWith))
        return;
    QPointer<WorkspaceModel> browser(fresh.browser);
    // Passes false where editInPreferred passes true; the rest of the call is the same, including
    // the guarded callback.
    browser->editRemote(fresh.selection.front(), false,
                        [this, browser] { showWorkingCopies(browser); });
}

// Builds a full set of menus in one bar. The menus and submenus are made anew for each bar, while
// the command actions are the shared ones. The returned pointers let CommandCenter insert a
// frame's own items, and it counts on Quit being the last item in File.
MenuCommands::Menus MenuCommands::fill(QMenuBar& bar) {
    Menus menus;
    const auto menu = [&](const char* title) {
        QMenu* made = bar.addMenu(QString::fromUtf8(title));
        made->setToolTipsVisible(true);
        // Signals that need the event loop may still be waiting when a menu opens, so the state is
        // brought up to date right before it shows.
        connect(made, &QMenu::aboutToShow, this, &MenuCommands::revalidate);
        return made;
    };
    // revalidate is connected here, before the caller connects its own filling function. Qt calls
    // slots in the order of connection, so the filling function reads a state_ that is already
    // fresh.
    const auto submenu = [this](QMenu& parent, const char* title, const char* symbol) {
        QMenu* made = parent.addMenu(TervalaneMenuLabel{QString::fromUtf8(title), {}}.text());
        made->setIcon(TervalaneMenuLabel{{}, QString::fromUtf8(symbol)}.icon());
        made->setToolTipsVisible(true);
        connect(made, &QMenu::aboutToShow, this, &MenuCommands::revalidate);
        return made;
    };
    const auto put = [this](QMenu& into, std::initializer_list<Command> commands) {
        for (Command command : commands)
            into.addAction(action(command));
    };
    // Finds an action by its title. The text must match the one given to add, so a title changed
    // there has to change here too. Items whose title varies, such as Pause Queue, are placed
    // through their member pointers instead.
    const auto byTitle = [this](const QString& title) -> QAction* {
        for (QAction* each : all_)
            if (each->iconText() == title)
                return each;
        return nullptr;
    };

    menus.file = menu("&File");
    put(*menus.file, {Command::newWindow, Command::newTab});
    menus.file->addSeparator();
    put(*menus.file,
        {Command::open, Command::preview, Command::editInPreferred, Command::editWith});
    menus.file->addSeparator();
    put(*menus.file, {Command::newFolder, Command::rename, Command::moveTo, Command::duplicate});
    menus.file->addSeparator();
    put(*menus.file, {Command::getInfo});
    menus.file->addSeparator();
    put(*menus.file, {Command::deleteSelection});
    menus.file->addSeparator();
    // Must stay the last item of File: CommandCenter takes the last action as the place to insert
    // Close and Close Window.
    menus.file->addAction(byTitle(QStringLiteral("Quit Tervalane")));

    menus.edit = menu("&Edit");
    // An empty entry stands for a separator; the others are object names set in makeEditActions.
    for (const char* standard : {"undo", "redo", "", "cut", "copy", "paste", "selectAll"}) {
        if (!*standard) {
            menus.edit->addSeparator();
            continue;
        }
        for (QAction* each : all_)
            if (each->objectName() == QLatin1String(standard))
                menus.edit->addAction(each);
    }
    menus.edit->addSeparator();
    put(*menus.edit, {Command::copyPath, Command::copyURL});
    menus.edit->addSeparator();
    put(*menus.edit, {Command::find});
    menus.edit->addSeparator();
    menus.edit->addAction(settings_);

    menus.view = menu("&View");
    put(*menus.view,
        {Command::toggleLocalBrowser, Command::toggleTransfers, Command::toggleInspector});
    menus.view->addSeparator();
    put(*menus.view, {Command::columns, Command::showHidden, Command::refresh});

    menus.go = menu("&Go");
    put(*menus.go, {Command::focusLocal, Command::focusRemote});
    menus.go->addSeparator();
    put(*menus.go, {Command::back, Command::forward, Command::enclosingFolder});
    menus.go->addSeparator();
    put(*menus.go, {Command::goToFolder, Command::chooseLocalFolder});
    menus.go->addSeparator();
    put(*menus.go, {Command::homeFolder, Command::desktop, Command::downloads});
    QMenu* places = submenu(*menus.go, "Saved Local Places", "bookmark");
    connect(places, &QMenu::aboutToShow, this, [this, places] { fillSavedPlaces(*places); });
    // The last revalidate ran before this submenu existed, so its first enabling comes from the
    // stored state. Later passes reach it through placeMenus_.
    places->setEnabled(state_.can(Command::savedLocalPlaces));
    placeMenus_.emplace_back(places);
    menus.go->addSeparator();
    put(*menus.go, {Command::toggleLinkedBrowsing});

    menus.connection = menu("&Connection");
    menus.connection->addAction(byTitle(QStringLiteral("Connect…")));
    put(*menus.connection, {Command::disconnect});
    menus.connection->addSeparator();
    menus.connection->addAction(byTitle(QStringLiteral("Sites")));
    QMenu* recents = submenu(*menus.connection, "Recent Connections", "clock");
    // The rows are rebuilt at each opening, so the list needs no signal when a connection is added
    // to it.
    connect(recents, &QMenu::aboutToShow, this, [this, recents] { fillRecents(*recents); });
    menus.connection->addSeparator();
    menus.connection->addAction(byTitle(QStringLiteral("New Server Session…")));
    QMenu* switching =
        submenu(*menus.connection, "Switch Server Session", "arrow.left.arrow.right");
    // Both session submenus use the same filling function; the flag decides whether a row switches
    // to the session or closes it.
    connect(switching, &QMenu::aboutToShow, this,
            [this, switching] { fillSessions(*switching, true); });
    QMenu* closing = submenu(*menus.connection, "Close Inactive Session", "xmark.circle");
    connect(closing, &QMenu::aboutToShow, this, [this, closing] { fillSessions(*closing, false); });
    menus.connection->addSeparator();
    menus.connection->addAction(byTitle(QStringLiteral("Connection Log")));

    menus.transfers = menu("&Transfers");
    put(*menus.transfers, {Command::upload, Command::download});
    menus.transfers->addSeparator();
    menus.transfers->addAction(pause_);
    QMenu* cancel = submenu(*menus.transfers, "Cancel Transfers", "xmark.circle");
    put(*cancel, {Command::cancelActiveDownloads, Command::cancelActiveUploads});
    cancel->addSeparator();
    put(*cancel, {Command::cancelQueuedUploads, Command::cancelQueuedDownloads});
    menus.transfers->addAction(byTitle(QStringLiteral("Clear Finished")));
    menus.transfers->addSeparator();
    menus.transfers->addAction(byTitle(QStringLiteral("Remote Edits")));
    put(*menus.transfers, {Command::compare});

    menus.help = menu("&Help");
    // As in the Edit menu, an empty entry gives a separator. The other entries must equal titles
    // from makeHelpActions.
    for (const char* title : {"Tervalane Help", "Release Notes", "Contact Halvex Support…", "",
                              "Debug Log", "Export Transfer Diagnostics…", "", "Privacy Policy",
                              "Acknowledgments", "", "About Tervalane"}) {
        if (!*title)
            menus.help->addSeparator();
        else
            menus.help->addAction(byTitle(QString::fromUtf8(title)));
    }
    // Placed by pointer because its title depends on the update channel. While it is hidden it
    // takes no room in the menu.
    menus.help->addAction(update_);
    return menus;
}

// A main window already has a place for a menu bar. For other windows a bar is created as a child
// and handed to the layout, which keeps room for it above the contents; without a layout it stays
// a plain child widget.
void MenuCommands::installBar(QWidget& window) {
    if (auto* main = qobject_cast<QMainWindow*>(&window)) {
        fill(*main->menuBar());
        return;
    }
    auto* bar = new QMenuBar(&window);
    fill(*bar);
    if (window.layout())
        window.layout()->setMenuBar(bar);
}

// Qt matches an action's shortcut through the widgets that hold the action. Adding the actions to
// the window makes their keys work there without a menu bar.
void MenuCommands::attach(QWidget& window) {
    window.addActions(QList<QAction*>(all_.begin(), all_.end()));
}

// Rebuilds the submenu from state_, which the revalidate connected before it has just refreshed.
// Depending on the places it shows a status line with a reload item, a line saying there are none,
// or one row for each place plus a submenu to remove them.
void MenuCommands::fillSavedPlaces(QMenu& menu) {
    menu.clear();
    WorkspaceModel& target = *state_.target;
    // The browser is looked up at the click, not when the row is built, and the click does nothing
    // if no browser can take it by then.
    const auto onBrowserPlace = [this](std::function<void(WorkspaceModel&)> run) {
        return [this, run] {
            if (WorkspaceModel* browser = compute(context()).browser)
                run(*browser);
        };
    };
    QAction* save = menu.addAction(QString());
    TervalaneMenuLabel{QStringLiteral("Save Current Local Folder"), QStringLiteral("plus")}.applyTo(
        *save);
    save->setEnabled(target.canSaveCurrentLocalPlace());
    connect(save, &QAction::triggered, this,
            onBrowserPlace([](WorkspaceModel& w) { w.saveCurrentLocalPlace(); }));
    menu.addSeparator();
    // Not ready covers both loading and failing to load. Reload is offered in each case but is
    // disabled while the places are busy.
    if (!target.localPlacesReady()) {
        plainText(menu, target.localPlacesBusy() ? QStringLiteral("Loading Saved Places…")
                                                 : QStringLiteral("Saved Places Unavailable"));
        QAction* reload = menu.addAction(QString());
        TervalaneMenuLabel{QStringLiteral("Reload Saved Places"), QStringLiteral("arrow.clockwise")}
            .applyTo(*reload);
        reload->setEnabled(!target.localPlacesBusy());
        connect(reload, &QAction::triggered, this,
                onBrowserPlace([](WorkspaceModel& w) { w.reloadSavedLocalPlaces(); }));
        return;
    }
    const std::vector<SavedLocalPlace>& places = target.savedLocalPlaces();
    if (places.empty()) {
        plainText(menu, QStringLiteral("No Saved Local Places"));
        return;
    }
    for (const SavedLocalPlace& place : places) {
        QAction* row = menu.addAction(QString());
        TervalaneMenuLabel{placeTitle(place), QStringLiteral("folder")}.applyTo(*row);
        row->setToolTip(plainToolTip(QString::fromStdString(place.displayPath)));
        row->setEnabled(target.canOpenLocalPlace());
        // The handler captures a copy of the place, because the list this loop walks may have
        // changed before the row is chosen.
        connect(row, &QAction::triggered, this,
                onBrowserPlace([place](WorkspaceModel& w) { w.openSavedLocalPlace(place); }));
    }
    menu.addSeparator();
    QMenu* remove = menu.addMenu(QStringLiteral("Remove Saved Place"));
    remove->setIcon(TervalaneMenuLabel{{}, QStringLiteral("bookmark.slash")}.icon());
    remove->setToolTipsVisible(true);
    for (const SavedLocalPlace& place : places) {
        QAction* row = remove->addAction(TervalaneMenuLabel{placeTitle(place), {}}.text());
        row->setToolTip(plainToolTip(QString::fromStdString(place.displayPath)));
        // Removal only waits for the list to be free, while opening a place above asks
        // canOpenLocalPlace.
        row->setEnabled(!target.localPlacesBusy());
        connect(row, &QAction::triggered, this,
                onBrowserPlace([place](WorkspaceModel& w) { w.removeSavedLocalPlace(place); }));
    }
}

void MenuCommands::fillRecents(QMenu& menu) {
    menu.clear();
    // Read from the target, so the list is available while no workspace is focused.
    const std::vector<RecentEndpoint>& recents = state_.target->recentConnections();
    if (recents.empty()) {
        plainText(menu, QStringLiteral("No Recent Connections"));
        return;
    }
    for (const RecentEndpoint& endpoint : recents) {
        QAction* row = menu.addAction(QString());
        TervalaneMenuLabel{QString::fromStdString(endpoint.label()), QStringLiteral("server.rack")}
            .applyTo(*row);
        // The endpoint is copied into the handler, which can run long after this list has changed.
        // The inner function may refer to that copy, as onTargetWindow calls it before returning.
        connect(row, &QAction::triggered, this, [this, endpoint] {
            onTargetWindow([&endpoint](WorkspaceModel& workspace) {
                // Follows the same steps as quickConnect, but with the chosen endpoint as the
                // draft. A form that is already showing is left untouched.
                if (workspace.showConnect())
                    return;
                workspace.setWantsAdditionalSession(false);
                workspace.setRecentDraft(endpoint);
                workspace.setSelectedSite(std::nullopt);
                workspace.setSaveNewSite(false);
                workspace.setAutoConnectSavedSite(false);
                workspace.setShowConnect(true);
            });
        });
    }
}

void MenuCommands::fillSessions(QMenu& menu, bool switching) {
    menu.clear();
    const std::vector<ParkedSession>& sessions = state_.target->otherSessions();
    if (sessions.empty()) {
        plainText(menu, QStringLiteral("No Inactive Sessions"));
        return;
    }
    // Used to enable a row and again at the click, since the browser may become busy in between. A
    // null browser gives false, so callers can pass what compute returned.
    const auto canSwitch = [](const WorkspaceModel* browser) {
        return browser && !browser->remoteBusy() && !browser->showConnect() &&
               !browser->changingFiles();
    };
    for (const ParkedSession& session : sessions) {
        QAction* row = menu.addAction(QString());
        TervalaneMenuLabel{sessionTitle(session), switching
                                                      ? QStringLiteral("arrow.left.arrow.right")
                                                      : QStringLiteral("xmark.circle")}
            .applyTo(*row);
        // Closing an inactive session only needs a browser; switching also needs one that is not
        // busy, not showing the connection form and not changing files.
        row->setEnabled(switching ? canSwitch(state_.browser) : state_.browser != nullptr);
        // Captures the session by value, because the list of parked sessions can change while the
        // menu is open.
        connect(row, &QAction::triggered, this, [this, session, switching, canSwitch] {
            WorkspaceModel* browser = compute(context()).browser;
            if (!browser)
                return;
            if (!switching)
                browser->closeOtherSession(session);
            else if (canSwitch(browser))
                browser->switchSession(session);
        });
    }
}

} // namespace tervalane::app
