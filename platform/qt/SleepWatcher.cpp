/*
 * Turns logind's PrepareForSleep signal into willSleep and didWake, and keeps a delay inhibitor
 * ready for the next sleep. The constructor subscribes first and then asks for the inhibitor
 * without waiting; the answer fills delay_ in a later turn. A sleep gives delay_ away and a wake
 * asks for another. asleep_ and delayRequests_ decide whether a late answer may still be kept.
 */
#include "platform/qt/SleepWatcher.h"

#include "platform/qt/EventLoop.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QUuid>

namespace tervalane {

namespace {

const QString service = QStringLiteral("org.freedesktop.login1");
const QString path = QStringLiteral("/org/freedesktop/login1");
const QString manager = QStringLiteral("org.freedesktop.login1.Manager");

QDBusConnection connectTo(const QString& address, const QString& name) {
    if (address.isEmpty())
        return QDBusConnection::connectToBus(QDBusConnection::SystemBus, name);
    return QDBusConnection::connectToBus(address, name);
}

} // namespace

// The random name gives each watcher a connection of its own, so the destructor's disconnect does
// not touch another's. connectionName_ is declared before bus_ because bus_ is built from it.
SleepWatcher::SleepWatcher(const QString& busAddress, QObject* parent)
    : QObject(parent), connectionName_(QStringLiteral("tervalane-sleep-") +
                                       QUuid::createUuid().toString(QUuid::WithoutBraces)),
      bus_(connectTo(busAddress, connectionName_)) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!bus_.isConnected())
        return;
    // Naming the service makes the bus deliver only its owner's signals.
    bus_.connect(service, path, manager, QStringLiteral("PrepareForSleep"), this,
                 SLOT(prepareForSleep(bool)));
    takeDelay();
}

SleepWatcher::~SleepWatcher() {
    delay_.reset();
    QDBusConnection::disconnectFromBus(connectionName_);
}

SleepWatcher& SleepWatcher::shared() {
    TERVALANE_ASSERT_MAIN_THREAD();
    static QPointer<SleepWatcher> watcher;
    if (!watcher)
        watcher = new SleepWatcher(QString(), QCoreApplication::instance());
    return *watcher;
}

void SleepWatcher::takeDelay() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, manager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Tervalane")
         << QStringLiteral("Stopping transfers before sleep") << QStringLiteral("delay");
    const unsigned long long request = ++delayRequests_;
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending, request] {
        pending->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *pending;
        // Refused, or no logind: sleep then simply goes undelayed.
        if (reply.isError() || !reply.value().isValid())
            return;
        // An answer can be overtaken by a sleep. Say request 1 is pending: a sleep raises the
        // counter to 2 and the wake sends request 3. If answer 1 comes only now, asleep_ is false
        // again, but 1 differs from 3 and its descriptor is let go.
        if (asleep_ || request != delayRequests_)
            return;
        delay_ = std::make_shared<const Delay>(reply.value());
    });
}

void SleepWatcher::prepareForSleep(bool starting) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (starting) {
        asleep_ = true;
        ++delayRequests_;
        // Ours goes now; the subscribers' copies keep the delay until they
        // have asked their work to stop.
        std::shared_ptr<const Delay> delay = std::move(delay_);
        delay_.reset();
        // Moved, so that this function keeps no copy that would hold up the sleep after the
        // subscribers are done.
        emit willSleep(std::move(delay));
        return;
    }
    asleep_ = false;
    emit didWake();
    // A wake that no sleep preceded finds the inhibitor still held and must not ask for a second
    // one.
    if (!delay_)
        takeDelay();
}

} // namespace tervalane
