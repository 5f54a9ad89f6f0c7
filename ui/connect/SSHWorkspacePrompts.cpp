#include "ui/connect/SSHWorkspacePrompts.h"

#include "platform/qt/EventLoop.h"
#include "ui/connect/SSHCredentialPanel.h"
#include "workspace/WorkspaceWindow.h"

#include <QDialog>
#include <QWidget>
#include <map>

namespace tervalane {

namespace {

// Weak, so the registry never keeps a window's prompts alive.
std::map<Uuid, std::weak_ptr<SSHWorkspacePrompts>>& registry() {
    static std::map<Uuid, std::weak_ptr<SSHWorkspacePrompts>> prompts;
    return prompts;
}

// The widget of a workspace window is the parent of its WorkspaceWindow.
QWidget* windowWidget(WorkspaceWindow* window) {
    return window ? qobject_cast<QWidget*>(window->parent()) : nullptr;
}

// The sheet the window shows now (the connect sheet), else the window.
QWidget* panelParent(QWidget* window) {
    for (QDialog* dialog : window->findChildren<QDialog*>())
        if (dialog->isVisible() && dialog->windowModality() == Qt::WindowModal &&
            !qobject_cast<SSHCredentialPanel*>(dialog))
            return dialog;
    return window;
}

} // namespace

std::shared_ptr<SSHWorkspacePrompts> SSHWorkspacePrompts::forWorkspace(const Uuid& windowID,
                                                                       WorkspaceWindow* window) {
    TERVALANE_ASSERT_MAIN_THREAD();
    auto& prompts = registry();
    std::erase_if(prompts, [](const auto& entry) { return entry.second.expired(); });
    if (const auto found = prompts.find(windowID); found != prompts.end())
        if (auto existing = found->second.lock();
            existing && existing->window() == window && !existing->closed())
            return existing;
    auto made = std::make_shared<SSHWorkspacePrompts>(window);
    prompts[windowID] = made;
    return made;
}

SSHWorkspacePrompts::SSHWorkspacePrompts(WorkspaceWindow* window) : window_(window) {
    queue_.didChange = [this] {
        updateTimer();
    };
    if (window)
        QObject::connect(window, &WorkspaceWindow::closing, &context_, [this] {
            closed_ = true;
            queue_.cancelAll();
        });
}

SSHWorkspacePrompts::~SSHWorkspacePrompts() {
    TERVALANE_ASSERT_MAIN_THREAD();
    timer_.reset();
    queue_.didChange = nullptr;
    if (active_ && active_->panel)
        active_->panel->deleteLater();
}

SSHCredentialPanel* SSHWorkspacePrompts::activePanel() const {
    return active_ ? active_->panel.data() : nullptr;
}

void SSHWorkspacePrompts::enqueue(std::shared_ptr<SSHChallengeRequest> request,
                                  const std::string& server, std::function<bool()> isCurrent) {
    TERVALANE_ASSERT_MAIN_THREAD();
    const Uuid id = request->id();
    std::weak_ptr<SSHWorkspacePrompts> self = weak_from_this();
    queue_.enqueue(
        request, std::move(isCurrent),
        [self, request, server](SSHChallengeQueue::Completion completion) {
            if (auto prompts = self.lock())
                prompts->present(request, server, std::move(completion));
            else
                completion(std::nullopt);
        },
        [self, id] {
            if (auto prompts = self.lock())
                prompts->dismiss(id);
        });
    queue_.poll();
}

void SSHWorkspacePrompts::present(const std::shared_ptr<SSHChallengeRequest>& request,
                                  const std::string& server,
                                  SSHChallengeQueue::Completion completion) {
    QWidget* window = windowWidget(window_.data());
    if (closed_ || !window || !window_->isVisible() || !request->isPending()) {
        completion(std::nullopt);
        return;
    }
    auto* panel = new SSHCredentialPanel(server, request->questions(), panelParent(window));
    panel->setWindowModality(Qt::WindowModal);
    const Uuid id = request->id();
    active_ = Active{id, panel, std::move(completion)};
    std::weak_ptr<SSHWorkspacePrompts> self = weak_from_this();
    panel->didChoose = [self, id, panel](bool accepted) {
        if (auto prompts = self.lock())
            prompts->finished(id, panel, accepted);
    };
    panel->open();
}

void SSHWorkspacePrompts::dismiss(const Uuid& id) {
    if (active_ && active_->id == id)
        finished(id, active_->panel.data(), false);
}

void SSHWorkspacePrompts::finished(const Uuid& id, SSHCredentialPanel* panel, bool accepted) {
    if (!active_ || active_->id != id || active_->panel != panel)
        return;
    SSHChallengeQueue::Completion completion = std::move(active_->completion);
    active_.reset();
    std::optional<SSHAnswers> answers;
    if (panel) {
        if (accepted && !closed_)
            answers = panel->answers();
        panel->clear();
        panel->hide();
        panel->deleteLater();
    }
    completion(std::move(answers));
}

void SSHWorkspacePrompts::updateTimer() {
    if (!queue_.isIdle()) {
        if (!timer_) {
            timer_ = std::make_unique<QTimer>(&context_);
            timer_->setInterval(100);
            QObject::connect(timer_.get(), &QTimer::timeout, &context_, [this] { queue_.poll(); });
            timer_->start();
        }
    } else if (timer_) {
        // Stopped now, deleted later: this may run inside the timer's own tick.
        timer_->stop();
        timer_.release()->deleteLater();
    }
}

} // namespace tervalane
