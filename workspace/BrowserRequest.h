#pragma once

#include "platform/Uuid.h"
#include "transport/Connection.h"
#include "transport/RemoteEntry.h"
#include "transport/RemotePath.h"
#include "workspace/FileRow.h"
#include "workspace/WorkspaceModel.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervalane {

// The seven file commands of a browser pane, in menu order.
enum class BrowserCommand { folder, rename, move, duplicate, permissions, trash, remove };

// The command's user-visible name, also the sheet's title and confirm label.
std::string_view rawValue(BrowserCommand command);
// Exactly the seven names, case-sensitive; none for any other text.
std::optional<BrowserCommand> browserCommandFromRawValue(std::string_view text);

// One command on a pane as the workspace showed it when the command was
// given: what it acts on and where. Never changed once made; every later step
// compares it with the workspace's state then.
struct BrowserRequest {
    const Uuid id = Uuid::random();
    const BrowserCommand kind;
    const WorkspaceModel::Pane pane;
    // The item acted on; for a deletion the first of its rows.
    const std::optional<FileRow> row;
    // Permissions only: the server entries whose modes are edited.
    const std::vector<RemoteEntry> permissionItems;
    const std::optional<std::string> directory;
    const RemotePath remote;
    const std::optional<Connection> connection;
    // The rows of a deletion request, in the order given.
    const std::vector<FileRow> deletionItems;

    // deletionItems when there are any, else the row, else none.
    std::vector<FileRow> items() const;
    // The items that are folders, in order: the server folders whose contents
    // are reviewed before they are deleted.
    std::vector<FileRow> directoriesToRemove() const;
};

} // namespace tervalane
