#pragma once

#include "platform/Uuid.h"
#include "transport/SSHChallengeRequest.h"
#include "transport/SSHCredentials.h"

#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tervalane {

class CancellationToken;
class SSHWorkspacePrompts;
class WorkspaceModel;
class WorkspaceWindow;

// The keyboard-interactive sign-in of one connection attempt: the transfer
// thread asks here, and the questions are shown on the workspace's window
// while the sign-in still answers for the workspace's session. The responder
// travels in every copy of the connection and a worker thread may drop the
// last one, so a sign-in always goes away on the main thread.
class SSHSignIn final : public std::enable_shared_from_this<SSHSignIn> {
public:
    enum class Owner {
        // The workspace's session generation when the attempt began.
        connecting,
        // The workspace's active session when the attempt succeeded.
        connected,
        // Not connecting yet; nothing is shown.
        preparing,
        // The attempt failed or was replaced; nothing is shown.
        cancelled,
    };

    // None when the workspace's window is closed, gone or not shown. On the
    // main thread.
    static std::shared_ptr<SSHSignIn>
    make(WorkspaceModel& workspace, std::string server,
         SSHChallengeRequest::Clock clock = SSHChallengeRequest::systemUptime);

    // On the transfer thread: blocks until the user answers, the token is
    // cancelled or 120 seconds pass. None on the main thread, at once.
    std::optional<SSHAnswers> ask(const std::vector<SSHQuestion>& questions,
                                  CancellationToken& token);
    // The responder for the connection's SSH credentials.
    SSHResponder responder();

    // Main thread: the attempt was handed to the workspace, or it connected.
    void beganConnecting();
    void connected();
    // Main thread: the attempt failed or was replaced; its rounds are dropped.
    void cancel();

    Owner owner() const { return owner_; }
    SSHWorkspacePrompts& prompts() const { return *prompts_; }

private:
    SSHSignIn(WorkspaceModel& workspace, WorkspaceWindow* window, std::string server,
              std::shared_ptr<SSHWorkspacePrompts> prompts, SSHChallengeRequest::Clock clock);
    ~SSHSignIn();
    // Deletes on the main thread, posting there from any other.
    static void release(SSHSignIn* signIn);

    void enqueue(const std::shared_ptr<SSHChallengeRequest>& request);
    bool ownsWindow() const;
    bool isCurrent(const Uuid& generation) const;

    QPointer<WorkspaceModel> workspace_;
    QPointer<WorkspaceWindow> window_;
    const std::string server_;
    std::shared_ptr<SSHWorkspacePrompts> prompts_;
    const SSHChallengeRequest::Clock clock_;
    Owner owner_ = Owner::preparing;
    // The generation or session the owner answers for.
    Uuid ownerID_;
};

} // namespace tervalane
