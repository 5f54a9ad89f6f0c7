/*
 * Works out how a waiting transfer can be reordered, through its menu or by dragging. The menu
 * side finds the transfer's place among the pending ones of equal priority and enables the moves
 * that would change it. The drag side turns mime data into texts, the texts into one queue
 * identity, and asks the model whether the move is allowed before making it. No state is kept
 * here: the highlight is passed in and returned.
 */
#include "ui/transfers/TransferRowOrdering.h"

#include "workspace/WorkspaceModel.h"

#include <QMimeData>
#include <QUrl>
#include <algorithm>

namespace tervalane {

namespace {

constexpr std::size_t longestDrop = 128;

RowActionItem moveItem(RowCommand command, const char* title, const char* symbol, bool enabled) {
    return {command, QString::fromUtf8(title), QString::fromUtf8(symbol), enabled};
}

} // namespace

// The id itself need not be in the result: one that is not pending still has a priority, but is
// missing from the group.
std::vector<TransferQueueID> priorityGroup(const WorkspaceModel& model, const TransferQueueID& id) {
    const TransferQueuePriority priority = model.queuePriority(id);
    std::vector<TransferQueueID> group;
    for (const TransferQueueItem& item : model.pendingQueueItems())
        if (item.priority == priority)
            group.push_back(item.id);
    return group;
}

// In a group A, B, C, the transfer A gets Move Later and Move Last enabled, and Move Earlier and
// Move First disabled. A transfer alone in its group, or not in it, gets all four disabled, so the
// menu keeps its shape.
std::vector<RowMenuEntry> orderingActions(const WorkspaceModel& model, const TransferQueueID& id) {
    const std::vector<TransferQueueID> group = priorityGroup(model, id);
    const auto found = std::ranges::find(group, id);
    const bool inGroup = found != group.end();
    const bool first = inGroup && found == group.begin();
    const bool last = inGroup && found + 1 == group.end();

    RowMenuEntry picker;
    picker.kind = RowMenuEntry::Kind::picker;
    picker.item = {RowCommand::setPriority, QStringLiteral("Priority")};
    const TransferQueuePriority current = model.queuePriority(id);
    const std::pair<TransferQueuePriority, const char*> options[] = {
        {TransferQueuePriority::low, "Low"},
        {TransferQueuePriority::normal, "Normal"},
        {TransferQueuePriority::high, "High"}};
    for (const auto& [priority, title] : options) {
        RowActionItem option{RowCommand::setPriority, QString::fromUtf8(title)};
        option.priority = priority;
        option.checked = priority == current;
        picker.options.push_back(std::move(option));
    }

    std::vector<RowMenuEntry> entries{std::move(picker)};
    for (RowActionItem item :
         {moveItem(RowCommand::moveEarlier, "Move Earlier", "arrow.up", inGroup && !first),
          moveItem(RowCommand::moveLater, "Move Later", "arrow.down", inGroup && !last),
          moveItem(RowCommand::moveFirst, "Move First", "arrow.up.to.line", inGroup && !first),
          moveItem(RowCommand::moveLast, "Move Last", "arrow.down.to.line", inGroup && !last)})
        entries.push_back({RowMenuEntry::Kind::item, std::move(item), {}});
    return entries;
}

// URLs come first: when there are any, the plain text is ignored. Data with neither gives an empty
// list, which draggedTransfer refuses.
std::vector<std::string> droppedTexts(const QMimeData& data) {
    std::vector<std::string> texts;
    if (data.hasUrls()) {
        for (const QUrl& url : data.urls())
            texts.push_back(url.toString().toStdString());
        return texts;
    }
    if (data.hasText())
        texts.push_back(data.text().toStdString());
    return texts;
}

std::optional<TransferQueueID> draggedTransfer(const std::vector<std::string>& texts) {
    // The length is checked before parsing, so a long text dragged from elsewhere is turned down
    // without being read.
    if (texts.size() != 1 || texts.front().size() > longestDrop)
        return std::nullopt;
    return TransferQueueID::fromRawValue(texts.front());
}

bool acceptsDrop(const WorkspaceModel& model, const std::vector<std::string>& texts,
                 const std::optional<TransferQueueID>& target) {
    const std::optional<TransferQueueID> dragged = draggedTransfer(texts);
    // The order matters: target is dereferenced only after it is known to be set.
    return dragged && target && model.canReorderTransfer(*target) &&
           model.canMovePendingTransfer(*dragged, target);
}

bool dropTransfer(WorkspaceModel& model, const std::vector<std::string>& texts,
                  const std::optional<TransferQueueID>& target) {
    if (!acceptsDrop(model, texts, target))
        return false;
    // Parsing the same texts again gives a value here, since acceptsDrop has just required one.
    model.movePendingTransfer(*draggedTransfer(texts), target);
    return true;
}

// Enter and leave may arrive in either order. If B is entered before A is left, the highlight
// moves to B, and leaving A then keeps it because it is no longer A's.
std::optional<TransferQueueID> targetedAfter(const WorkspaceModel& model,
                                             const std::optional<TransferQueueID>& targeted,
                                             const std::optional<TransferQueueID>& row, bool over) {
    if (!row)
        return targeted;
    if (over && model.canReorderTransfer(*row))
        return row;
    return targeted == row ? std::nullopt : targeted;
}

} // namespace tervalane
