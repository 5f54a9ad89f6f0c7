/*
 * Turns a click in a browser table into a list of menu items, and that list into a QMenu. items()
 * begins by taking a snapshot of the pane, selection, folder and connection through capture(), and
 * every command carries its own copy of it. When a pick runs, the wrapper made in command()
 * compares the snapshot with the live workspace, repeats the enabled test, and only then focuses
 * the pane and acts; a failed check leaves an error text in the workspace instead. menu() draws
 * the items and posts a picked action to the event loop rather than running it inside the menu's
 * own signal.
 */
#include "ui/main/BrowserContextMenu.h"

#include "kit/ui/HalvexSystemSymbols.h"
#include "platform/qt/EventLoop.h"
#include "ui/browser/BrowserTable.h"
#include "ui/browser/FileTableModel.h"
#include "workspace/EditorPreferencesModel.h"

#include <QMenu>
#include <algorithm>

namespace tervalane {

namespace {

// Other kinds leave local Preview and Show in File Manager disabled, and a single one among the
// selected server entries hides Permissions….
bool fileOrFolder(EntryKind kind) {
    return kind == EntryKind::file || kind == EntryKind::directory;
}

// A server file whose entry, if any, came from a full listing.
bool listedServerFile(const FileRow& row) {
    return row.kind() == EntryKind::file && (!row.remoteEntry || !row.remoteEntry->namesOnly);
}

// A row without a remote entry passes, since the test is only about how a server entry was listed.
bool notFromNamesOnlyListing(const FileRow& row) {
    return !row.remoteEntry || !row.remoteEntry->namesOnly;
}

// enabled and action stay empty here, and calling an empty std::function throws, so a user of the
// list must look at kind first.
BrowserMenuItem separator() {
    BrowserMenuItem item;
    item.kind = BrowserMenuItem::Kind::separator;
    return item;
}

// "&" marks a mnemonic in a menu title; an application named with one
// shows it as written.
QString menuText(const std::string& text) {
    // "R&D" becomes "R&&D", which Qt draws as "R&D" with no underlined letter.
    return QString::fromStdString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

// The workspace and the commands are held by reference and must outlive both this object and the
// items it hands out. The table is held by a QPointer, which turns null when the table is
// destroyed.
BrowserContextMenu::BrowserContextMenu(WorkspaceModel& workspace, MainWindowCommands& commands,
                                       BrowserTable& table)
    : workspace_(workspace), commands_(commands), table_(&table) {}

BrowserContextMenu::Context BrowserContextMenu::capture() const {
    // The values follow the field order of Context; the empty braces are ids, filled from the
    // selected rows just below.
    Context context{table_->pane(),
                    table_->selectedRows(),
                    {},
                    workspace_.localDirectory(),
                    workspace_.remotePath(),
                    std::nullopt};
    for (const FileRow& row : context.selected)
        context.ids.insert(row.id());
    // Without a connection the endpoint stays empty, and isCurrent() then refuses the context for
    // the remote pane.
    if (const auto& connection = workspace_.connection())
        context.endpoint = TransferRecord::Endpoint(*connection);
    return context;
}

// Compares the snapshot with the live workspace from the outside in: window, selected ids, folder
// or connection, and last the content of each selected row. An empty selection passes the row
// test, so a click below the rows stays current as long as the rest is unchanged.
bool BrowserContextMenu::isCurrent(WorkspaceModel& workspace, const Context& context) {
    if (workspace.closedWindow())
        return false;
    const bool remote = context.pane == Pane::remote;
    if ((remote ? workspace.remoteSelection() : workspace.localSelection()) != context.ids)
        return false;
    if (remote) {
        const auto& connection = workspace.connection();
        // The same path on another server is not the same folder, so the endpoint has to match as
        // well as the path.
        if (workspace.remotePath() != context.remotePath || !context.endpoint || !connection ||
            !context.endpoint->matches(*connection))
            return false;
    } else if (workspace.localDirectory() != context.localDirectory) {
        return false;
    }
    const std::vector<FileRow>& rows = workspace.rows(context.pane);
    // A row must still exist under its id and compare equal, so a refresh that altered its data
    // counts as a change even though the selection is the same. Each selected row searches the
    // list from the start: 10 selected out of 1000 rows can take up to 10,000 id comparisons.
    return std::all_of(context.selected.begin(), context.selected.end(), [&](const FileRow& row) {
        const auto found = std::find_if(rows.begin(), rows.end(),
                                        [&](const FileRow& now) { return now.id() == row.id(); });
        return found != rows.end() && *found == row;
    });
}

std::optional<EditorApplication>
BrowserContextMenu::preferredEditor(const WorkspaceModel& workspace, const FileRow& row) {
    const EditorPreferencesModel& preferences = workspace.editorPreferences();
    // Until a preferences snapshot exists there is no preferred editor, and items() leaves out the
    // "Edit in" entry.
    if (!preferences.snapshot())
        return std::nullopt;
    return preferences.settings().preferredEditor(row.name());
}

BrowserMenuItem BrowserContextMenu::command(const Context& context, QString title, QString symbol,
                                            std::function<bool()> enabled,
                                            std::function<void()> action) const {
    BrowserMenuItem item;
    item.title = std::move(title);
    item.symbol = std::move(symbol);
    // The test is copied here for menu() and once more into the action below, which runs it again
    // at pick time.
    item.enabled = enabled;
    item.action = [&workspace = workspace_, context, enabled, action = std::move(action)] {
        // Staleness is tested first, because enabled() may look at live state and could say yes
        // for a selection the user never saw in this menu.
        if (!isCurrent(workspace, context)) {
            workspace.setError(staleText);
            return;
        }
        if (!enabled()) {
            workspace.setError(unavailableText);
            return;
        }
        // Some actions, such as enqueueDownloads(), are passed neither pane nor rows, so the two
        // checks above are what ties them to the menu the user saw.
        workspace.setFocusedPane(context.pane);
        action();
    };
    return item;
}

std::vector<BrowserMenuItem> BrowserContextMenu::items(int row) const {
    const Context context = capture();
    const Pane pane = context.pane;
    const bool remote = pane == Pane::remote;
    const std::vector<FileRow> selected = context.selected;
    const std::vector<FileRow>& rows = table_->tableModel().rows();
    // The sign is tested before the cast to an unsigned type. With five rows, 4 is in range, while
    // 5 and -1 are not.
    const bool rowInRange = row >= 0 && static_cast<std::size_t>(row) < rows.size();
    // With three rows selected this is false even for a valid row, and the whole single-row block
    // below is left out.
    const bool singleRow = rowInRange && table_->selectedRows().size() == 1;
    // The lambdas capture these local names instead of members, so none of them holds this.
    // Capturing a reference by reference binds to the object behind it, which is still valid once
    // items() has returned.
    WorkspaceModel& workspace = workspace_;
    MainWindowCommands& commands = commands_;
    QPointer<BrowserTable> table = table_;

    std::vector<BrowserMenuItem> items;
    auto add = [&](QString title, QString symbol, std::function<bool()> enabled,
                   std::function<void()> action) {
        items.push_back(command(context, std::move(title), std::move(symbol), std::move(enabled),
                                std::move(action)));
    };
    const auto always = [] {
        return true;
    };

    add(
        QStringLiteral("Copy"), QStringLiteral("doc.on.doc"),
        [table, selected] { return table && table->canCopy(selected); },
        [table, selected, pane] {
            if (table && table->canCopy(selected))
                table->operations().copy(selected, pane);
        });
    add(
        QStringLiteral("Paste"), QStringLiteral("doc.on.clipboard"),
        [table, pane] { return table && table->operations().canPaste(pane); },
        [table, pane] {
            if (table)
                table->operations().paste(pane);
        });
    items.push_back(separator());
    add(
        QStringLiteral("New Folder…"), QStringLiteral("folder.badge.plus"),
        [&commands, pane] { return commands.canChangeFiles(pane); },
        [&commands, pane] {
            // No row is passed, since a new folder belongs to the pane's current folder and not to
            // the clicked entry.
            commands.requestFileOperation(MainWindowCommands::FileRequest::newFolder, pane,
                                          std::nullopt);
        });

    if (singleRow) {
        // Copied, because the model's row list can be replaced while the menu is open and the
        // lambdas need the row as it was clicked.
        const FileRow r = rows[static_cast<std::size_t>(row)];
        add(
            QStringLiteral("Open"), QStringLiteral("arrow.up.forward.square"),
            [&workspace, r, pane] { return workspace.canOpen(r, pane); },
            [&workspace, r, pane] { workspace.open(r, pane); });
        add(QStringLiteral("Get Info"), QStringLiteral("info.circle"), always,
            [&workspace, r, pane] { workspace.showInfo(r, pane); });
        add(
            QStringLiteral("Preview"), QStringLiteral("eye"),
            [&workspace, r, remote] {
                return remote ? r.kind() == EntryKind::file && workspace.quiescent() &&
                                    !workspace.remoteBusy()
                              : fileOrFolder(r.kind());
            },
            [&commands, r, pane] { commands.preview(r, pane); });
        if (remote && listedServerFile(r)) {
            // A server file of unknown size still shows the edit entries, but disabled.
            const auto editable = [&commands, r] {
                return commands.canChangeFiles(Pane::remote) && r.size().has_value();
            };
            if (const std::optional<EditorApplication> editor = preferredEditor(workspace, r))
                add(QStringLiteral("Edit in ") + menuText(editor->displayName),
                    QStringLiteral("square.and.pencil"), editable,
                    [&workspace, &commands, r, captured = *editor] {
                        // The preferred editor changed while the menu was open:
                        // the user picked an application that is no longer it.
                        if (preferredEditor(workspace, r) == captured)
                            commands.editRemote(r, true);
                    });
            add(QStringLiteral("Edit With…"), QStringLiteral("square.and.pencil"), editable,
                [&commands, r] { commands.editRemote(r, false); });
        }
        if (!remote)
            add(
                QStringLiteral("Show in File Manager"), QStringLiteral("folder"),
                [r] { return fileOrFolder(r.kind()); },
                [&workspace, &commands, r] {
                    // An empty result means no path may be handed out for this row, and the pick
                    // then does nothing.
                    if (const std::optional<std::string> path = workspace.authorizedLocalItem(r))
                        commands.showInFileManager(*path);
                });
        add(QStringLiteral("Copy Path"), QStringLiteral("doc.on.doc"), always,
            [&workspace, r, pane] { workspace.copyLocation(r, pane, false); });
        if (remote)
            add(QStringLiteral("Copy URL"), QStringLiteral("link"), always,
                [&workspace, r, pane] { workspace.copyLocation(r, pane, true); });
        items.push_back(separator());
        // Rename is enabled by the delete test, applied to a list holding just this row.
        add(
            QStringLiteral("Rename"), QStringLiteral("pencil"),
            [table, r, pane] { return table && table->operations().canDelete({r}, pane); },
            [table] {
                if (table)
                    table->beginRename();
            });
        // A row from a names-only listing keeps Move To… and Duplicate… visible but disabled,
        // whereas the edit entries above are left out for it.
        const auto movable = [&commands, r, pane] {
            return commands.canChangeFiles(pane) && notFromNamesOnlyListing(r);
        };
        add(QStringLiteral("Move To…"), QStringLiteral("folder"), movable, [&commands, r, pane] {
            commands.requestFileOperation(MainWindowCommands::FileRequest::move, pane, r);
        });
        add(QStringLiteral("Duplicate…"), QStringLiteral("doc.on.doc"), movable,
            [&commands, r, pane] {
                commands.requestFileOperation(MainWindowCommands::FileRequest::duplicate, pane, r);
            });
    }

    if (!remote) {
        items.push_back(separator());
        add(
            QStringLiteral("Upload…"), QStringLiteral("arrow.up"),
            [&commands] { return commands.canBeginUpload(); },
            [&commands] { commands.beginUpload(); });
    } else {
        std::vector<RemoteEntry> entries;
        for (const FileRow& one : selected)
            if (one.remoteEntry)
                entries.push_back(*one.remoteEntry);
        // all_of is true for an empty list, so the emptiness test is needed to keep the item away
        // when no selected row has a remote entry.
        const bool permissionsApply =
            rowInRange && !entries.empty() &&
            std::all_of(entries.begin(), entries.end(), [](const RemoteEntry& entry) {
                return fileOrFolder(entry.kind()) && !entry.namesOnly;
            });
        if (permissionsApply)
            add(
                QStringLiteral("Permissions…"), QStringLiteral("lock"),
                [&commands] { return commands.canChangeFiles(Pane::remote); },
                [&commands, entries] { commands.editPermissions(entries); });
        items.push_back(separator());
        add(
            QStringLiteral("Download"), QStringLiteral("arrow.down"),
            [&commands] { return commands.canDownload(); },
            [&commands] { commands.enqueueDownloads(); });
    }

    items.push_back(separator());
    BrowserMenuItem columns;
    // This item has no test and no action; menu() hangs the table's own column menu under it.
    columns.kind = BrowserMenuItem::Kind::columns;
    columns.title = QStringLiteral("Columns");
    columns.symbol = QStringLiteral("tablecells");
    items.push_back(std::move(columns));

    // This depends on the selection and not on the clicked row: with row -1 and two rows selected
    // the item is there and acts on both.
    if (!selected.empty()) {
        items.push_back(separator());
        add(
            remote ? QStringLiteral("Delete from Server…") : QStringLiteral("Move to Trash…"),
            QStringLiteral("trash"),
            [table, selected, pane] {
                return table && table->operations().canDelete(selected, pane);
            },
            [table, selected, pane] {
                if (table)
                    table->operations().requestDeletion(selected, pane);
            });
    }
    return items;
}

QMenu* BrowserContextMenu::menu(int row) const {
    // The table is the parent, so the menu is destroyed with it at the latest.
    auto* menu = new QMenu(table_);
    for (const BrowserMenuItem& item : items(row)) {
        switch (item.kind) {
        case BrowserMenuItem::Kind::separator:
            menu->addSeparator();
            break;
        case BrowserMenuItem::Kind::columns: {
            // addMenu() does not take ownership: the column menu still belongs to the table and is
            // reused by each context menu. The returned action is that submenu's own, so the icon
            // is set on the shared object.
            QAction* columns = menu->addMenu(&table_->columnMenu());
            columns->setIcon(halvex::HalvexSystemSymbols::glyphOrSymbol(item.symbol, 16));
            break;
        }
        case BrowserMenuItem::Kind::command: {
            QAction* action = menu->addAction(
                halvex::HalvexSystemSymbols::glyphOrSymbol(item.symbol, 16), item.title);
            // The test runs once, as the menu is built; a change while it is open shows up only in
            // the second test at pick time.
            action->setEnabled(item.enabled());
            // The action is copied into the slot because the list holding it is gone when menu()
            // returns.
            QObject::connect(action, &QAction::triggered, menu,
                             [table = table_, run = item.action] {
                                 // After the menu has closed, never while it is
                                 // tracked; nothing once the pane is gone.
                                 if (table)
                                     postTo(table.data(), run);
                             });
            break;
        }
        }
    }
    return menu;
}

} // namespace tervalane
