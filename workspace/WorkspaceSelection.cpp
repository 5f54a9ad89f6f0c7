/*
 * Answers queries about the focused pane's selection and the connection, and opens the inspector
 * once something is selected. A selection is a set of row ids, so the queries look the rows up in
 * the current listing.
 */
#include "platform/qt/EventLoop.h"
#include "workspace/WorkspaceModel.h"

namespace tervalane {

std::optional<FileRow> WorkspaceModel::focusedRow() {
    TERVALANE_ASSERT_MAIN_THREAD();
    const std::set<std::string>& selected = selectionOf(focusedPane_);
    if (selected.size() != 1)
        return std::nullopt;
    for (const FileRow& row : rows(focusedPane_))
        if (row.id() == *selected.begin())
            return row;
    // The selected id has no row in the current listing.
    return std::nullopt;
}

std::vector<FileRow> WorkspaceModel::inspectedRows() {
    TERVALANE_ASSERT_MAIN_THREAD();
    const std::set<std::string>& selected = selectionOf(focusedPane_);
    std::vector<FileRow> inspected;
    if (selected.empty())
        return inspected;
    // Walking the rows rather than the set keeps the pane's order and drops ids that are no longer
    // listed.
    for (const FileRow& row : rows(focusedPane_))
        if (selected.contains(row.id()))
            inspected.push_back(row);
    return inspected;
}

std::string WorkspaceModel::connectionSummary() const {
    TERVALANE_ASSERT_MAIN_THREAD();
    // Also while a connected pane lists a folder.
    if (remoteBusy_)
        return "Contacting server…";
    if (!connection_)
        return "Not Connected";
    return "Connected · " + std::string(connection_->transport().rawValue());
}

void WorkspaceModel::selectionDidChange(Pane pane) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // The setting is the root's, but the inspector opened is this window's.
    if (root().autoShowInspector() && pane == focusedPane_ && !selectionOf(pane).empty())
        setShowInspector(true);
}

} // namespace tervalane
