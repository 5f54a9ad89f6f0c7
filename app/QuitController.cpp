/*
 * Runs an attempt to quit: it quits at once when no work is pending, and otherwise pauses the work
 * and waits a limited time for it to close. A user's request asks first and may end in
 * cancellation, while a signal asks nothing and, once the time is up, waits only for the transfer
 * queue's writes. The id in attempt_ ties the alert, the timer steps and the coroutine together,
 * so each later step compares its own id and drops out if that attempt has ended.
 */
#include "app/QuitController.h"

#include "platform/qt/TimerSource.h"
#include "ui/window/WidgetWorkspaceWindow.h"
#include "workspace/WorkspaceModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

namespace tervalane::app {

namespace {

constexpr std::chrono::milliseconds wait{100};
constexpr const char* responseProperty = "response";

// The response travels as a property on the button, so present can read the answer from whichever
// button was clicked.
QPushButton* addButton(QMessageBox& alert, const QString& title, QMessageBox::ButtonRole role,
                       int response) {
    QPushButton* button = alert.addButton(title, role);
    button->setProperty(responseProperty, response);
    return button;
}

// Searches all descendants, since a sheet is a child widget that is also a window; hidden ones and
// other modalities don't count.
bool carriesSheet(const QWidget* window) {
    for (const QWidget* child : window->findChildren<QWidget*>())
        if (child->isWindow() && child->isVisible() && child->windowModality() == Qt::WindowModal)
            return true;
    return false;
}

} // namespace

QuitController::QuitController(WorkspaceModel& root, TimerSource& timers,
                               std::function<QWidget*()> lastActiveFrame,
                               std::function<void()> quit, QObject* parent)
    : QObject(parent), root_(&root), timers_(timers), lastActiveFrame_(std::move(lastActiveFrame)),
      quit_(std::move(quit)) {}

void QuitController::requestQuit() {
    begin(false);
}

void QuitController::requestQuitFromSignal() {
    begin(true);
}

// Only pauses and never calls quit_; a running attempt is left to do its own pausing.
void QuitController::sessionEnding() {
    if (!attempt_ && root_ && root_->hasPendingWork())
        root_->pauseForQuit();
}

void QuitController::begin(bool fromSignal) {
    // A second request during an attempt is ignored, even one from a signal.
    if (attempt_)
        return;
    if (!root_ || !root_->hasPendingWork()) {
        quit_();
        return;
    }
    const Uuid attempt = Uuid::random();
    attempt_ = attempt;
    if (fromSignal) {
        root_->pauseForQuit();
        check(attempt, 0, true);
        return;
    }
    auto* alert = new QMessageBox;
    alert->setIcon(QMessageBox::Warning);
    alert->setText(QStringLiteral("Operations Are Still in Progress"));
    alert->setInformativeText(
        QStringLiteral("Pause transfers and finish closing active file operations before "
                       "quitting? Saved transfer progress and working copies will be kept."));
    QPushButton* pause =
        addButton(*alert, QStringLiteral("Pause and Quit"), QMessageBox::AcceptRole, pauseAndQuit);
    QPushButton* cancel =
        addButton(*alert, QStringLiteral("Cancel"), QMessageBox::RejectRole, cancelQuit);
    alert->setDefaultButton(pause);
    // The Escape key counts as Cancel, which ends the attempt and leaves the work unpaused.
    alert->setEscapeButton(cancel);
    present(alert, [this, attempt](int response) {
        if (attempt_ != attempt)
            return;
        if (response != pauseAndQuit || !root_) {
            finish(attempt, false);
            return;
        }
        root_->pauseForQuit();
        check(attempt, 0, false);
    });
}

// Polls readiness, first at once and then after each wait. If waits were 3, it would test at about
// 0, 100, 200 and 300 ms before giving up.
void QuitController::check(Uuid attempt, int waited, bool fromSignal) {
    if (attempt_ != attempt)
        return;
    if (!root_ || root_->readyToTerminate()) {
        finish(attempt, true);
        return;
    }
    if (waited < waits) {
        timers_.schedule(wait, this, [this, attempt, waited, fromSignal] {
            check(attempt, waited + 1, fromSignal);
        });
        return;
    }
    if (fromSignal) {
        quitAfterWrites(attempt);
        return;
    }
    // Ends the attempt before the notice shows, so a new request can start; nothing here resumes
    // the paused queue.
    finish(attempt, false);
    auto* notice = new QMessageBox;
    notice->setIcon(QMessageBox::Warning);
    notice->setText(QStringLiteral("Tervalane Is Still Pausing"));
    notice->setInformativeText(
        QStringLiteral("A file operation has not finished closing. The transfer queue is paused. "
                       "Wait for the operation to finish, then try quitting again."));
    notice->setEscapeButton(
        addButton(*notice, QStringLiteral("OK"), QMessageBox::AcceptRole, 1000));
    present(notice, [](int) {});
}

QCoro::Task<> QuitController::quitAfterWrites(Uuid attempt) {
    // The controller may be destroyed while the coroutine is suspended, so self is tested before
    // any member is touched.
    QPointer<QuitController> self(this);
    if (root_)
        co_await root_->transferQueue().waitForWrites();
    if (self && attempt_ == attempt)
        finish(attempt, true);
}

void QuitController::finish(Uuid attempt, bool terminate) {
    if (attempt_ != attempt)
        return;
    // Cleared before quit_ or cancelled runs, so a handler that requests quitting again isn't
    // turned away.
    attempt_.reset();
    if (terminate)
        quit_();
    else
        emit cancelled();
}

// Prefers the active window, then the last active frame, then the root workspace's window; null
// means the alert stands alone.
QWidget* QuitController::host() const {
    if (QWidget* active = QApplication::activeWindow())
        return active;
    if (QWidget* frame = lastActiveFrame_ ? lastActiveFrame_() : nullptr)
        return frame;
    if (root_)
        if (auto* window = qobject_cast<WidgetWorkspaceWindow*>(root_->workspaceWindow()))
            if (window->widget())
                return window->widget()->window();
    return nullptr;
}

void QuitController::present(QMessageBox* alert, std::function<void(int)> answer) {
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QWidget* window = host();
    // A sheet needs a visible window that is no dialog and has no sheet yet, with no modal widget
    // active; otherwise the alert blocks the whole application.
    const bool asSheet = window && window->isVisible() && !qobject_cast<QDialog*>(window) &&
                         !carriesSheet(window) && !QApplication::activeModalWidget();
    connect(alert, &QMessageBox::buttonClicked, this,
            [answer = std::move(answer)](QAbstractButton* clicked) {
                answer(clicked->property(responseProperty).toInt());
            });
    alert_ = alert;
    if (asSheet) {
        // Passing the flags again keeps the alert a window; setParent with the parent alone would
        // embed it as a plain child.
        alert->setParent(window, alert->windowFlags());
        alert->setWindowModality(Qt::WindowModal);
        alert->open();
    } else {
        alert->setWindowModality(Qt::ApplicationModal);
        alert->show();
    }
}

} // namespace tervalane::app
