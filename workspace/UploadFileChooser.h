#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tervalane {

class WorkspaceWindow;

// The dialog of the Upload command, which asks for local files and folders
// in one choice. The workspace opens it and hears the answer later; the
// widget side implements it (ui/upload/).
class UploadFileChooser {
public:
    struct Request {
        std::string prompt;
        std::string message;
        std::optional<std::string> startFolder;
    };
    // The chosen items as the file system's bytes, absolute; none when the
    // user cancelled.
    using Answer = std::function<void(std::optional<std::vector<std::string>>)>;

    virtual ~UploadFileChooser() = default;
    // Opens the dialog window-modal on window, or application-modal without
    // one, and returns at once; answer runs exactly once, on the main thread.
    virtual void choose(WorkspaceWindow* window, Request request, Answer answer) = 0;
};

} // namespace tervalane
