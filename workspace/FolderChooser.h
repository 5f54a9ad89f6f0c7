#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tervalane {

class WorkspaceWindow;

// The dialog that asks the user for one local folder. The workspace opens it
// and hears the answer later; the widget side implements it (ui/chooser/).
class FolderChooser {
public:
    struct Request {
        // The accept button's label.
        std::string prompt;
        std::string message;
        // Where the dialog opens; none: its own default.
        std::optional<std::string> startFolder;
    };
    // The chosen folder as the file system's bytes; none when the user
    // cancelled.
    using Answer = std::function<void(std::optional<std::string>)>;

    virtual ~FolderChooser() = default;
    // Opens the dialog window-modal on window, or application-modal without
    // one, and returns at once; answer runs exactly once, on the main thread,
    // when the dialog closes.
    virtual void choose(WorkspaceWindow* window, Request request, Answer answer) = 0;
};

} // namespace tervalane
