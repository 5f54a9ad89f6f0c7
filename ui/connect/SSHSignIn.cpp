#include "ui/connect/SSHSignIn.h"

#include "platform/qt/EventLoop.h"
#include "transport/CancellationToken.h"
#include "ui/connect/SSHWorkspacePrompts.h"
#include "workspace/WorkspaceModel.h"

namespace tervalane {

namespace {

// From any thread to the main thread's event loop.
template <class Work> void postToMain(Work&& work) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<Work>(work),
                              Qt::QueuedConnection);
}

} // namespace

std::shared_ptr<SSHSignIn> SSHSignIn::make(WorkspaceModel& workspace, std::string server,
                                           SSHChallengeRequest::Clock clock) {
    TERVALANE_ASSERT_MAIN_THREAD();
    WorkspaceWindow* window = workspace.workspaceWindow();
    if (workspace.closedWindow() || !window || !window->isVisible())
        return nullptr;
    auto prompts = SSHWorkspacePrompts::forWorkspace(workspace.windowID(), window);
    return std::shared_ptr<SSHSignIn>(
        new SSHSignIn(workspace, window, std::move(server), std::move(prompts), std::move(clock)),
        &SSHSignIn::release);
}

SSHSignIn::SSHSignIn(WorkspaceModel& workspace, WorkspaceWindow* window, std::string server,
                     std::shared_ptr<SSHWorkspacePrompts> prompts, SSHChallengeRequest::Clock clock)
    : workspace_(&workspace), window_(window), server_(std::move(server)),
      prompts_(std::move(prompts)), clock_(std::move(clock)) {}

SSHSignIn::~SSHSignIn() = default;

void SSHSignIn::release(SSHSignIn* signIn) {
    if (onMainThread())
        delete signIn;
    else
        postToMain([signIn] { delete signIn; });
}

std::optional<SSHAnswers> SSHSignIn::ask(const std::vector<SSHQuestion>& questions,
                                         CancellationToken& token) {
    // The main thread never waits for itself.
    if (onMainThread() || token.isCancelled())
        return std::nullopt;
    auto request = std::make_shared<SSHChallengeRequest>(
        questions, token.shared_from_this(), SSHChallengeRequest::maximumTimeout, clock_);
    std::weak_ptr<SSHSignIn> self = weak_from_this();
    postToMain([self, request] {
        if (auto signIn = self.lock())
            signIn->enqueue(request);
        else
            request->complete(std::nullopt);
    });
    std::optional<SSHAnswers> answers = request->waitForReply();
    // Takes an ended round off the screen and shows the next one at once.
    postToMain([self] {
        if (auto signIn = self.lock())
            signIn->prompts_->queue().poll();
    });
    return answers;
}

SSHResponder SSHSignIn::responder() {
    return [signIn = shared_from_this()](const std::vector<SSHQuestion>& questions,
                                         CancellationToken& token) {
        return signIn->ask(questions, token);
    };
}

void SSHSignIn::beganConnecting() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (owner_ != Owner::preparing || !ownsWindow())
        return;
    owner_ = Owner::connecting;
    ownerID_ = workspace_->sessionGeneration();
}

void SSHSignIn::connected() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (owner_ == Owner::connecting && ownsWindow()) {
        owner_ = Owner::connected;
        ownerID_ = workspace_->activeSessionID();
        return;
    }
    cancel();
}

void SSHSignIn::cancel() {
    TERVALANE_ASSERT_MAIN_THREAD();
    owner_ = Owner::cancelled;
    prompts_->queue().poll();
}

void SSHSignIn::enqueue(const std::shared_ptr<SSHChallengeRequest>& request) {
    if (!workspace_ || !request->isPending()) {
        request->complete(std::nullopt);
        return;
    }
    const Uuid generation = workspace_->sessionGeneration();
    if (!isCurrent(generation)) {
        request->complete(std::nullopt);
        return;
    }
    std::weak_ptr<SSHSignIn> self = weak_from_this();
    prompts_->enqueue(request, server_, [self, generation] {
        const auto signIn = self.lock();
        return signIn && signIn->isCurrent(generation);
    });
}

bool SSHSignIn::ownsWindow() const {
    return workspace_ && window_ && !workspace_->closedWindow() &&
           workspace_->workspaceWindow() == window_.data() && window_->isVisible() &&
           !prompts_->closed();
}

bool SSHSignIn::isCurrent(const Uuid& generation) const {
    if (!ownsWindow() || workspace_->sessionGeneration() != generation)
        return false;
    switch (owner_) {
    case Owner::connecting:
        return ownerID_ == generation;
    case Owner::connected:
        return ownerID_ == workspace_->activeSessionID();
    case Owner::preparing:
    case Owner::cancelled:
        return false;
    }
    return false;
}

} // namespace tervalane
