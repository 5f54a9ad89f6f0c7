#pragma once

#include "platform/Uuid.h"

#include <QCoro/QCoroTask>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class QWidget;

namespace tervalane {
class TimerSource;
class WorkspaceModel;
} // namespace tervalane

namespace tervalane::app {

// The one way the application ends: with nothing pending it quits at once;
// otherwise it asks, pauses the queue and every workspace for quitting, and
// quits once the root reports ready, checking right away and after each of
// up to 100 waits of 100 ms. One attempt runs at a time; further requests
// meanwhile are absorbed.
class QuitController final : public QObject {
    Q_OBJECT

public:
    // The quit alert's answers.
    static constexpr int pauseAndQuit = 1000;
    static constexpr int cancelQuit = 1001;
    static constexpr int waits = 100;

    // lastActiveFrame: the workspace frame active last, for the alert's
    // host when no window is active. quit ends the event loop.
    QuitController(WorkspaceModel& root, TimerSource& timers,
                   std::function<QWidget*()> lastActiveFrame, std::function<void()> quit,
                   QObject* parent = nullptr);

    // Quit, the last workspace window closing, a logout that may ask.
    void requestQuit();
    // A termination signal: no alert; when the checks run out it still
    // quits, once the queue's requested writes are done.
    void requestQuitFromSignal();
    // The session ends without leave to ask: stops the work it can.
    void sessionEnding();

    bool attemptRunning() const { return attempt_.has_value(); }
    // The quit alert or the notice that pausing has not finished, while shown.
    QMessageBox* alert() const { return alert_.data(); }

signals:
    // An attempt ended without quitting.
    void cancelled();

private:
    void begin(bool fromSignal);
    void check(Uuid attempt, int waited, bool fromSignal);
    void finish(Uuid attempt, bool terminate);
    QCoro::Task<> quitAfterWrites(Uuid attempt);
    // A sheet on the host window when it can carry one, else an
    // application-wide alert; answer gets the button's response.
    void present(QMessageBox* alert, std::function<void(int)> answer);
    QWidget* host() const;

    QPointer<WorkspaceModel> root_;
    TimerSource& timers_;
    std::function<QWidget*()> lastActiveFrame_;
    std::function<void()> quit_;
    std::optional<Uuid> attempt_;
    QPointer<QMessageBox> alert_;
};

} // namespace tervalane::app
