#pragma once

#include "workspace/FolderChooser.h"

namespace tervalane {

// The folder chooser as a Qt file dialog for one existing folder: the
// prompt is its accept button, the message its title. Opened with open(),
// window-modal on the workspace's window (a WidgetWorkspaceWindow), or
// application-modal when the workspace has none; never a nested event loop.
class DialogFolderChooser final : public FolderChooser {
public:
    void choose(WorkspaceWindow* window, Request request, Answer answer) override;
};

} // namespace tervalane
