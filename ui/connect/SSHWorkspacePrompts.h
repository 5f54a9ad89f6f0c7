#pragma once

#include "platform/Uuid.h"
#include "transport/SSHChallengeQueue.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tervalane {

class SSHCredentialPanel;
class WorkspaceWindow;

// The keyboard-interactive rounds of every sign-in on one workspace window,
// shown one panel at a time as a window-modal dialog on the window, or on the
// sheet the window shows. Sign-ins keep it alive; a registry by window id
// finds it without doing so. Main thread only: whoever holds it lets go of
// it there.
class SSHWorkspacePrompts final : public std::enable_shared_from_this<SSHWorkspacePrompts> {
public:
    // The queue of the window, made anew when none is alive for this very
    // window or the last one's window closed.
    static std::shared_ptr<SSHWorkspacePrompts> forWorkspace(const Uuid& windowID,
                                                             WorkspaceWindow* window);

    explicit SSHWorkspacePrompts(WorkspaceWindow* window);
    ~SSHWorkspacePrompts();
    SSHWorkspacePrompts(const SSHWorkspacePrompts&) = delete;
    SSHWorkspacePrompts& operator=(const SSHWorkspacePrompts&) = delete;

    SSHChallengeQueue& queue() { return queue_; }
    // The window closed; never reset.
    bool closed() const { return closed_; }
    WorkspaceWindow* window() const { return window_.data(); }

    // Queues the round; it is shown while isCurrent holds.
    void enqueue(std::shared_ptr<SSHChallengeRequest> request, const std::string& server,
                 std::function<bool()> isCurrent);
    // The panel on screen, if any.
    SSHCredentialPanel* activePanel() const;

private:
    struct Active {
        Uuid id;
        QPointer<SSHCredentialPanel> panel;
        SSHChallengeQueue::Completion completion;
    };

    void present(const std::shared_ptr<SSHChallengeRequest>& request, const std::string& server,
                 SSHChallengeQueue::Completion completion);
    void dismiss(const Uuid& id);
    void finished(const Uuid& id, SSHCredentialPanel* panel, bool accepted);
    void updateTimer();

    QPointer<WorkspaceWindow> window_;
    SSHChallengeQueue queue_;
    // Holds the timer and the window's close notice; going with it, it ends both.
    QObject context_;
    std::unique_ptr<QTimer> timer_;
    std::optional<Active> active_;
    bool closed_ = false;
};

} // namespace tervalane
