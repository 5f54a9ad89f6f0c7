#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <memory>

namespace tervalane {

// Sleep and wake from logind (org.freedesktop.login1) on the system bus: its
// PrepareForSleep(true) is willSleep, PrepareForSleep(false) is didWake, a
// wake without a sleep included. Only signals sent by the name's owner
// arrive. While awake the watcher holds logind's sleep delay inhibitor, so
// the computer waits for the subscribers to stop their work: willSleep hands
// it out, and it closes once the last copy is dropped; after wake a new one
// is taken. No bus, or no logind on it, means no reports and no error.
// Main thread only.
class SleepWatcher final : public QObject {
    Q_OBJECT

public:
    // The delay lock; logind goes on to sleep once every copy is gone.
    class Delay {
    public:
        explicit Delay(QDBusUnixFileDescriptor descriptor) : descriptor_(std::move(descriptor)) {}

    private:
        QDBusUnixFileDescriptor descriptor_;
    };

    // Watches logind on the bus at address (a private bus for tests), or on
    // the system bus when the address is empty.
    explicit SleepWatcher(const QString& busAddress, QObject* parent = nullptr);
    ~SleepWatcher() override;

    // The process's, on the system bus; made on first use on the main thread
    // and owned by the application object.
    static SleepWatcher& shared();

    // Whether a delay inhibitor is held now.
    bool holdsDelay() const { return delay_ != nullptr; }

signals:
    // delay may be null: when logind gave none, or on a repeated sleep.
    void willSleep(std::shared_ptr<const Delay> delay);
    void didWake();

private slots:
    void prepareForSleep(bool starting);

private:
    void takeDelay();

    QString connectionName_;
    QDBusConnection bus_;
    std::shared_ptr<const Delay> delay_;
    // Between a sleep and the next wake; a delay that arrives then is dropped.
    bool asleep_ = false;
    // Renewed by every sleep, so an answer to an older request is dropped.
    unsigned long long delayRequests_ = 0;
};

} // namespace tervalane
