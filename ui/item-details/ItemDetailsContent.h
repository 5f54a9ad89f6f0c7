#pragma once

#include "workspace/FileRow.h"
#include "workspace/WorkspaceModel.h"

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace tervalane {

// What the inspector shows for the focused pane's selection, worked out
// from the workspace alone; the panel draws it and nothing else.
struct ItemDetailsContent {
    enum class Layout { noSelection, oneItem, severalItems };
    struct Detail {
        QString label;
        QString value;
        bool monospaced = false;
        friend bool operator==(const Detail&, const Detail&) = default;
    };
    // A button that is shown, and whether it can be pressed now.
    struct Button {
        bool enabled = true;
        friend bool operator==(const Button&, const Button&) = default;
    };

    Layout layout = Layout::noSelection;
    WorkspaceModel::Pane pane = WorkspaceModel::Pane::remote;
    // The rows described, in the pane's order; the buttons act on them.
    std::vector<std::string> rowIDs;

    // One item.
    QString iconName;
    QString genericIconName;
    bool folder = false;
    QString name;
    QString kind;
    std::vector<Detail> details;
    QString location;
    bool approximateDate = false;
    std::vector<Detail> sharing;
    bool permissionsNotReported = false;
    std::optional<Button> preview;
    std::optional<Button> editWith;

    // Several items: "2 Items Selected".
    QString countTitle;

    // One or several items.
    std::optional<Button> editPermissions;

    friend bool operator==(const ItemDetailsContent&, const ItemDetailsContent&) = default;
};

// The inspector for the workspace now. canChangeRemoteFiles: whether file
// commands may run in the remote pane now.
ItemDetailsContent itemDetailsContent(WorkspaceModel& model, const std::vector<FileRow>& rows,
                                  bool canChangeRemoteFiles);

} // namespace tervalane
