/*
 * Turns a CommandContext into a CommandState: the workspace that commands act on, the selected
 * rows and the commands that are enabled. compute picks a target that always exists and a browser
 * that may be null, then the file table, then the selection, and later tests rely on that order.
 * The enabled array starts all false, so a command that no test sets stays disabled; without a
 * browser this holds for the pane commands. MenuCommands calls compute to refresh the menus and
 * again when an item is chosen.
 */
#include "app/CommandState.h"

#include "ui/browser/FileTable.h"
#include "workspace/EditorPreferencesModel.h"

namespace tervalane::app {

namespace {

using Pane = WorkspaceModel::Pane;

// Falls back from the focused workspace to the root's last focused one and then to the root
// itself, so the result is never null and callers dereference it untested.
WorkspaceModel* targetOf(const CommandContext& context) {
    if (context.focused)
        return context.focused;
    if (WorkspaceModel* last = context.root.lastFocusedWorkspace())
        return last;
    return &context.root;
}

// The focused workspace while its window is open, visible and free of
// sheets, and no modal window runs; the window need not be key.
WorkspaceModel* browserOf(const CommandContext& context, WindowFacts& facts) {
    WorkspaceModel* focused = context.focused;
    if (!focused || focused->closedWindow())
        return nullptr;
    WorkspaceWindow* window = focused->workspaceWindow();
    if (!window || !context.windowFacts)
        return nullptr;
    // On the earlier returns facts is left as the caller made it: all false and no table.
    facts = context.windowFacts(*window);
    if (!facts.visible || facts.attachedSheet || facts.modalRunning)
        return nullptr;
    return focused;
}

std::vector<FileRow> selectedRows(WorkspaceModel& workspace) {
    const Pane pane = workspace.focusedPane();
    const std::set<std::string>& ids =
        pane == Pane::remote ? workspace.remoteSelection() : workspace.localSelection();
    // Walking the rows rather than the set of ids gives the display order and leaves out ids that
    // have no row.
    std::vector<FileRow> rows;
    for (const FileRow& row : workspace.rows(pane))
        if (ids.contains(row.id()))
            rows.push_back(row);
    return rows;
}

bool fromNamesOnlyListing(const FileRow& row) {
    return row.remoteEntry && row.remoteEntry->namesOnly.value_or(false);
}

bool fileOrFolder(const FileRow& row) {
    return row.kind() == EntryKind::file || row.kind() == EntryKind::directory;
}

std::optional<EditorApplication> preferredEditorOf(WorkspaceModel& target,
                                                   const std::vector<FileRow>& selection) {
    // The selection is empty without a focused table, so the size test covers that case too.
    // Without a preferences snapshot no editor is named.
    if (selection.size() != 1 || target.focusedPane() != Pane::remote)
        return std::nullopt;
    const EditorPreferencesModel& preferences = target.editorPreferences();
    if (!preferences.snapshot())
        return std::nullopt;
    return preferences.settings().preferredEditor(selection.front().name());
}

// Needs state.browser and state.selection filled in. The commands for a single row are set inside
// the block for one row; with zero or two rows they keep their initial false. The move test gates
// duplicate and both edit commands, so a row from a names-only listing gets none of them.
void computeSelectionTests(CommandState& state) {
    WorkspaceModel& browser = *state.browser;
    const Pane pane = browser.focusedPane();
    const std::optional<FileRow> focusedRow = browser.focusedRow();
    const FileRow* one = state.selection.size() == 1 ? &state.selection.front() : nullptr;

    state.set(Command::open, focusedRow && browser.canOpen(*focusedRow, pane));
    if (one) {
        // A local file or folder can be previewed whatever the remote side does; a remote preview
        // takes a file, and a browser that is quiescent and not busy.
        const bool preview = pane == Pane::local ? fileOrFolder(*one)
                                                 : one->kind() == EntryKind::file &&
                                                       browser.quiescent() && !browser.remoteBusy();
        state.set(Command::preview, preview);
        const bool move = browser.canChangeFiles(pane) && !fromNamesOnlyListing(*one);
        state.set(Command::moveTo, move);
        state.set(Command::duplicate, move && fileOrFolder(*one));
        const bool edit = move && pane == Pane::remote && one->kind() == EntryKind::file &&
                          one->size().has_value();
        state.set(Command::editWith, edit);
        state.set(Command::editInPreferred, edit);
    }
    // Rename tests the focused row alone, deletion the whole selection.
    state.set(Command::rename,
              state.fileTable && focusedRow && browser.canDelete({*focusedRow}, pane));
    state.set(Command::deleteSelection,
              state.fileTable && browser.canDelete(state.selection, pane));
    state.set(Command::newFolder, browser.canChangeFiles(pane));
    state.set(Command::getInfo, focusedRow.has_value());
    state.set(Command::copyPath, focusedRow.has_value());
    state.set(Command::copyURL, focusedRow && pane == Pane::remote);
    state.set(Command::columns, state.fileTable != nullptr);
}

void computeBrowserTests(CommandState& state, WorkspaceModel& target) {
    WorkspaceModel& browser = *state.browser;
    const Pane pane = browser.focusedPane();
    for (Command always :
         {Command::toggleLocalBrowser, Command::toggleInspector, Command::showHidden,
          Command::focusLocal, Command::focusRemote, Command::savedLocalPlaces, Command::compare})
        state.set(always, true);
    // Where a browser exists the target is the same workspace, since both then come from
    // context.focused.
    state.set(Command::refresh, target.canRefreshFocusedPane());
    // The step is -1 for back, 1 for forward and 0 for the enclosing folder, the same numbers the
    // Go menu passes to navigate.
    state.set(Command::back, browser.canGo(pane, -1));
    state.set(Command::forward, browser.canGo(pane, 1));
    state.set(Command::enclosingFolder, browser.canGo(pane, 0));
    state.set(Command::goToFolder, browser.canRefreshFocusedPane());
    state.set(Command::chooseLocalFolder, browser.canChooseLocal());
    const bool places = browser.canOpenLocalPlace();
    for (Command place : {Command::homeFolder, Command::desktop, Command::downloads})
        state.set(place, places);
    state.set(Command::toggleLinkedBrowsing,
              browser.connection().has_value() && browser.localDirectory().has_value());
    // A busy remote side is enough, so Disconnect is also available before a connection exists.
    state.set(Command::disconnect, browser.connection().has_value() || browser.remoteBusy());
    state.set(Command::upload, browser.canBeginUpload());
    state.set(Command::download, browser.canDownload());
}

} // namespace

WindowFacts windowFactsOf(WorkspaceWindow& window) {
    WindowFacts facts{window.isVisible(), window.isKey(), window.hasAttachedSheet(),
                      window.appModalWindowOpen(), nullptr};
    auto* table = qobject_cast<FileTable*>(window.focusOwner());
    if (table && !table->isRenaming)
        facts.table = table;
    return facts;
}

WorkspaceModel& settingsOwner(WorkspaceModel& workspace) {
    WorkspaceModel* owner = workspace.transferOwner();
    return owner ? *owner : workspace;
}

CommandState compute(const CommandContext& context) {
    CommandState state;
    state.target = targetOf(context);
    WindowFacts facts;
    state.browser = browserOf(context, facts);
    // The table counts only in the key window: a visible window that is not key still has a
    // browser, but no selection and no table commands.
    if (state.browser && facts.key)
        state.fileTable = facts.table;
    if (state.fileTable)
        state.selection = selectedRows(*state.browser);
    state.preferredEditor = preferredEditorOf(*state.target, state.selection);

    state.set(Command::newWindow, true);
    state.set(Command::newTab, true);
    state.set(Command::toggleTransfers, true);
    if (state.browser) {
        computeSelectionTests(state);
        computeBrowserTests(state, *state.target);
    }

    WorkspaceModel& target = *state.target;
    state.set(Command::cancelActiveDownloads, target.activeDownloadCount() > 0);
    state.set(Command::cancelActiveUploads, target.hasActiveUploads());
    state.set(Command::cancelQueuedUploads, target.canCancelQueuedUploads());
    state.set(Command::cancelQueuedDownloads, target.canCancelQueuedDownloads());

    const KeyWindowFacts& key = context.keyWindow;
    state.set(Command::find, context.windowSearch && key.present && !key.isSheet &&
                                 !key.attachedSheet && !key.modalRunning);
    state.findTitle = context.windowSearch ? context.windowSearch->title : QStringLiteral("Find…");
    state.appStoreChannel = context.kit.channel == "appstore";
    // The update item is offered on either ground, but it is disabled while a check is already
    // running.
    state.offersUpdates = context.kit.retailEnabled || state.appStoreChannel;
    state.set(Command::checkForUpdates, state.offersUpdates && !context.kit.checkingForUpdates);
    return state;
}

} // namespace tervalane::app
