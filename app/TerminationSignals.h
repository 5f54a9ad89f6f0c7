#pragma once

#include <QObject>

class QSocketNotifier;

namespace tervalane::app {

// SIGTERM, SIGINT and SIGHUP read as events of the main thread (signalfd),
// so the quit protocol, not the default action, ends the process.
class TerminationSignals final : public QObject {
    Q_OBJECT

public:
    // Blocks the three signals in the calling thread, and so in every thread
    // it starts later: call it first in main, before any thread exists.
    // Programs started through QProcess or startDetachedProcess get them
    // unblocked again.
    static void block();

    // Reads the blocked signals; none arrive when the descriptor cannot be
    // made.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signal);

private:
    void read();

    int descriptor_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace tervalane::app
