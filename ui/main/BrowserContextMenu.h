#pragma once

#include "store/TransferRecord.h"
#include "transport/RemotePath.h"
#include "ui/main/MainWindowCommands.h"
#include "workspace/EditorPreferences.h"
#include "workspace/FileRow.h"
#include "workspace/WorkspaceModel.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QMenu;

namespace tervalane {

class BrowserTable;

// One entry of a browser pane's context menu, decided before any widget is
// made. A command's enabled test runs when the menu is built and again when
// the item is picked; its action checks first that the folder, connection
// and selection are still the ones the menu was built for.
struct BrowserMenuItem {
    enum class Kind { command, separator, columns };
    Kind kind = Kind::command;
    QString title;
    QString symbol;
    std::function<bool()> enabled;
    std::function<void()> action;
};

// Builds a pane's context menu fresh for each click, from the clicked row,
// the table's selection and the workspace at that moment. Main thread only.
class BrowserContextMenu {
public:
    using Pane = WorkspaceModel::Pane;

    static constexpr const char* staleText =
        "This folder or selection changed while the menu was open. Select the items again "
        "and retry the command.";
    static constexpr const char* unavailableText =
        "This action is no longer available. Wait for current work to finish, then select the "
        "items and try again.";

    BrowserContextMenu(WorkspaceModel& workspace, MainWindowCommands& commands,
                       BrowserTable& table);

    // The items for a click on row (−1: below the rows), in menu order.
    std::vector<BrowserMenuItem> items(int row) const;
    // The menu of those items; a pick runs on a later turn, after the menu
    // has closed.
    QMenu* menu(int row) const;

private:
    // What the menu was built for.
    struct Context {
        Pane pane;
        std::vector<FileRow> selected;
        std::set<std::string> ids;
        std::optional<std::string> localDirectory;
        RemotePath remotePath;
        std::optional<TransferRecord::Endpoint> endpoint;
    };

    Context capture() const;
    // Items outlive this object (a pick runs after the menu closed), so what
    // they run takes the workspace, not the menu builder.
    static bool isCurrent(WorkspaceModel& workspace, const Context& context);
    static std::optional<EditorApplication> preferredEditor(const WorkspaceModel& workspace,
                                                            const FileRow& row);
    BrowserMenuItem command(const Context& context, QString title, QString symbol,
                            std::function<bool()> enabled, std::function<void()> action) const;

    WorkspaceModel& workspace_;
    MainWindowCommands& commands_;
    QPointer<BrowserTable> table_;
};

} // namespace tervalane
