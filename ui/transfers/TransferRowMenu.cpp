/*
 * Turns a row's actions into a QMenu whose items act on the workspace when triggered. The row is
 * looked up by id when the menu is built, and the menu keeps only that id and the commands, not
 * the row. Items, including those of the priority submenu, go through addItem.
 */
#include "ui/transfers/TransferRowMenu.h"

#include "ui/transfers/TransferRowActions.h"
#include "ui/window/TervalaneMenuLabel.h"
#include "workspace/WorkspaceModel.h"

#include <QActionGroup>
#include <QMenu>
#include <QPointer>

namespace tervalane {

namespace {

QAction* addItem(QMenu& menu, WorkspaceModel& model, const Uuid& rowID, const RowActionItem& item) {
    auto* action = new QAction(&menu);
    TervalaneMenuLabel{item.title, item.symbol}.applyTo(*action);
    action->setEnabled(item.enabled);
    // Only priority choices carry a check mark; other items stay plain.
    if (item.priority) {
        action->setCheckable(true);
        action->setChecked(item.checked);
    }
    // The workspace may go away while the menu is open; the guarded pointer is then null and the
    // click does nothing. The other values are copied because the actions they come from end with
    // makeTransferRowMenu.
    QPointer<WorkspaceModel> workspace(&model);
    const RowCommand command = item.command;
    const auto priority = item.priority;
    QObject::connect(action, &QAction::triggered, &menu, [workspace, rowID, command, priority] {
        if (workspace)
            performRowAction(*workspace, rowID, command, priority);
    });
    menu.addAction(action);
    return action;
}

} // namespace

// Returns null when the row is gone, has no actions or shows no menu, so callers must test the
// result.
QMenu* makeTransferRowMenu(WorkspaceModel& model, const Uuid& rowID, QWidget* parent) {
    const std::optional<TransferRow> row = currentRow(model, rowID);
    const std::optional<RowActions> actions = row ? actionsFor(model, *row) : std::nullopt;
    if (!actions || !actions->menu)
        return nullptr;
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(actions->menuAccessibleName);
    for (const RowMenuEntry& entry : actions->entries) {
        switch (entry.kind) {
        case RowMenuEntry::Kind::item:
            addItem(*menu, model, actions->rowID, entry.item);
            break;
        case RowMenuEntry::Kind::divider:
            menu->addSeparator();
            break;
        case RowMenuEntry::Kind::note:
            menu->addAction(entry.item.title)->setEnabled(false);
            break;
        case RowMenuEntry::Kind::picker: {
            QMenu* options = menu->addMenu(entry.item.title);
            // The exclusive group lets one priority at a time be checked, and the submenu owns it.
            auto* group = new QActionGroup(options);
            group->setExclusive(true);
            for (const RowActionItem& option : entry.options)
                group->addAction(addItem(*options, model, actions->rowID, option));
            break;
        }
        }
    }
    return menu;
}

// popup returns at once, so the result can be deleted as soon as the user closes the menu; a
// caller that keeps it needs a QPointer.
QMenu* popUpTransferRowMenu(WorkspaceModel& model, const Uuid& rowID, QWidget* parent,
                            const QPoint& position) {
    QMenu* menu = makeTransferRowMenu(model, rowID, parent);
    if (menu)
        menu->popup(position);
    return menu;
}

} // namespace tervalane
