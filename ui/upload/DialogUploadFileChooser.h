#pragma once

#include "workspace/UploadFileChooser.h"

namespace tervalane {

// The upload chooser as an UploadItemsDialog: the prompt is its accept
// button, the message its title. Opened with open(), window-modal on the
// workspace's window (a WidgetWorkspaceWindow), or application-modal when the
// workspace has none; never a nested event loop.
class DialogUploadFileChooser final : public UploadFileChooser {
public:
    void choose(WorkspaceWindow* window, Request request, Answer answer) override;
};

} // namespace tervalane
